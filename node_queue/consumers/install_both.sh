#!/bin/sh
# Builds node_queue as a static and as a shared library and installs both
# into one prefix, in each order: WORK/static_first (static, then shared) and
# WORK/shared_first (shared, then static). Then checks that the two prefixes
# hold the same files with the same contents, so the order does not matter,
# and that each holds both libraries, both targets files and both pkg-config
# modules.
#
#   install_both.sh CMAKE SOURCE WORK LIBDIR [CONFIGURE_OPTION...]
#
# LIBDIR is the install's library directory below the prefix; the options are
# the testing build's own compilers and flags (-m32, sanitizers).
set -eu
cmake="$1" source="$2" work="$3" libdir="$4"
shift 4
rm -rf "$work"
for kind in static shared; do
  if [ "$kind" = shared ]; then shared=ON; else shared=OFF; fi
  "$cmake" -S "$source" -B "$work/${kind}_build" -G Ninja -D CMAKE_BUILD_TYPE=Release \
    -D BUILD_SHARED_LIBS="$shared" "$@"
  "$cmake" --build "$work/${kind}_build" --target node_queue
done
install_into() { # KIND PREFIX
  "$cmake" --install "$work/$1_build" --component node_queue --prefix "$work/$2"
}
install_into static static_first
install_into shared static_first
install_into shared shared_first
install_into static shared_first

diff -r "$work/static_first" "$work/shared_first"
for file in libnode_queue.a libnode_queue.so pkgconfig/node_queue.pc \
  pkgconfig/node_queue-shared.pc cmake/node_queue/node_queue-static-targets.cmake \
  cmake/node_queue/node_queue-shared-targets.cmake; do
  if [ ! -e "$work/static_first/$libdir/$file" ]; then
    echo "install_both: $libdir/$file is missing from the prefix" >&2
    exit 1
  fi
done
if [ ! -e "$work/static_first/share/doc/node_queue/LICENSE" ]; then
  echo "install_both: share/doc/node_queue/LICENSE is missing from the prefix" >&2
  exit 1
fi
echo "install_both: both prefixes hold the same files:"
(cd "$work/static_first" && find . ! -type d | sort)
