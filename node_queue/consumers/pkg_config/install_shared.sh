#!/bin/sh
# Builds node_queue as a shared library and installs it, with the commands
# that README.md gives for a shared install:
#
#   cmake -S SOURCE -B BUILD -G Ninja -D CMAKE_BUILD_TYPE=Release -D BUILD_SHARED_LIBS=ON
#   cmake --build BUILD --target node_queue
#   cmake --install BUILD --component node_queue --prefix PREFIX
#
#   install_shared.sh CMAKE SOURCE BUILD PREFIX [CONFIGURE_OPTION...]
#
# The options are the testing build's own compilers and flags (-m32,
# sanitizers), so that the consumer built against the install links.
set -eu
cmake="$1" source="$2" build="$3" prefix="$4"
shift 4
rm -rf "$build" "$prefix"
"$cmake" -S "$source" -B "$build" -G Ninja -D CMAKE_BUILD_TYPE=Release -D BUILD_SHARED_LIBS=ON "$@"
"$cmake" --build "$build" --target node_queue
"$cmake" --install "$build" --component node_queue --prefix "$prefix"
