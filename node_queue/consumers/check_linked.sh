#!/bin/sh
# Checks which kind of node_queue library an ELF program linked, then runs it:
#   shared  libnode_queue.so.* is among its needed libraries, and heap_pop is
#           undefined in the program;
#   static  no libnode_queue is needed, and heap_pop is defined in the program.
#
#   check_linked.sh PROGRAM static|shared
set -eu
program="$1" kind="$2"
if readelf -d "$program" | grep -q '(NEEDED).*\[libnode_queue\.so'; then
  needed=yes
else
  needed=no
fi
if nm "$program" | grep -q '^ *U heap_pop$'; then
  defined=no
elif nm "$program" | grep -q ' [Tt] heap_pop$'; then
  defined=yes
else
  echo "$program: no heap_pop, defined or undefined" >&2
  exit 1
fi
case "$kind:$needed:$defined" in
  shared:yes:no) echo "$program: linked the shared library (needs libnode_queue.so)" ;;
  static:no:yes) echo "$program: linked the static library (heap_pop inside)" ;;
  *)
    echo "$program: asked for the $kind library, but needs libnode_queue.so: $needed;" \
      "defines heap_pop: $defined" >&2
    exit 1
    ;;
esac
"$program"
