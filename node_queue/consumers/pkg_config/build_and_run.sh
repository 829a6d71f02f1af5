#!/bin/sh
# Builds the C consumer with a plain compiler command line and the flags that
# pkg-config gives for the installed node_queue, then checks which kind of
# library it linked and runs it.
#
#   build_and_run.sh CC "CFLAGS" PKG_CONFIG_DIR SOURCE WORK_DIR static|shared CHECK_LINKED
#
# CFLAGS are the build's own (-m32, sanitizers), split on spaces. The module
# is node_queue for the static library and node_queue-shared for the shared
# one, whose flags must hold -DNODE_QUEUE_SHARED (and the static one's must
# not). CHECK_LINKED is consumers/check_linked.sh. A shared consumer is run
# the two ways README.md gives: linked with an rpath from
# `pkg-config --variable=libdir`, and linked without one and run with the
# loader told the same directory (LD_LIBRARY_PATH). Without either the loader
# must not find the library, which shows that the rpath or the loader path is
# what made the runs work.
set -eu
cc="$1" cflags="$2" pc_dir="$3" source="$4" work="$5" kind="$6" check_linked="$7"
mkdir -p "$work"
export PKG_CONFIG_PATH="$pc_dir"
unset LD_LIBRARY_PATH
if [ "$kind" = shared ]; then module=node_queue-shared; else module=node_queue; fi
flags="$(pkg-config --cflags --libs "$module")"
echo "pkg-config --cflags --libs $module: $flags"
build() { # OUTPUT [EXTRA_FLAG...]
  out="$1"
  shift
  # shellcheck disable=SC2086 # the flags are word lists
  "$cc" $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$out" "$source" $flags "$@"
}
case " $flags " in
  *" -DNODE_QUEUE_SHARED "*) defines_shared=yes ;;
  *) defines_shared=no ;;
esac

if [ "$kind" = static ]; then
  if [ "$defines_shared" = yes ]; then
    echo "the static module's pkg-config flags hold -DNODE_QUEUE_SHARED" >&2
    exit 1
  fi
  build "$work/consumer_app"
  sh "$check_linked" "$work/consumer_app" static
  exit
fi

if [ "$defines_shared" = no ]; then
  echo "the shared module's pkg-config flags lack -DNODE_QUEUE_SHARED" >&2
  exit 1
fi
libdir="$(pkg-config --variable=libdir "$module")"
echo "pkg-config --variable=libdir $module: $libdir"

echo "-- linked with -Wl,-rpath,$libdir"
build "$work/consumer_rpath" -Wl,-rpath,"$libdir"
sh "$check_linked" "$work/consumer_rpath" shared

echo "-- linked without an rpath, run with LD_LIBRARY_PATH=$libdir"
build "$work/consumer_app"
if "$work/consumer_app" >"$work/no_path.out" 2>&1; then
  echo "the consumer ran without an rpath or a loader path: it did not link the shared library" >&2
  exit 1
fi
grep -q 'libnode_queue\.so.*cannot open shared object file' "$work/no_path.out" || {
  echo "without a loader path the consumer failed otherwise than by a missing library:" >&2
  cat "$work/no_path.out" >&2
  exit 1
}
LD_LIBRARY_PATH="$libdir" "$work/consumer_app"
