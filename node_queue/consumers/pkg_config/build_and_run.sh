#!/bin/sh
# Builds the C consumer with a plain compiler command line and the flags that
# pkg-config gives for the installed node_queue.pc, then runs it.
#
#   build_and_run.sh CC "CFLAGS" PKG_CONFIG_DIR SOURCE WORK_DIR
#
# CFLAGS are the build's own (-m32, sanitizers), split on spaces.
set -eu
cc="$1" cflags="$2" pc_dir="$3" source="$4" work="$5"
mkdir -p "$work"
flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs node_queue)"
echo "pkg-config --cflags --libs node_queue: $flags"
# shellcheck disable=SC2086 # the flags are word lists
"$cc" $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/consumer_app" "$source" $flags
"$work/consumer_app"
