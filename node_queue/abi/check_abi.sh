#!/usr/bin/env bash
# Compares the ABI of the shared library with the committed baseline,
# node_queue/abi/<SONAME>.abi, and fails on any difference: a symbol or a
# public type (heap_node, node_heap) removed, added or changed.
#
# Usage: node_queue/abi/check_abi.sh [--refresh]
#   --refresh  write the baseline from the library as it is now, in place of
#              any older one, for a change meant and versioned as such.
#
# The library is built by the abi preset (RelWithDebInfo: the types come from
# its debug information) into build/abi; abidw and abidiff come from
# Debian's abigail-tools. The baseline holds the declarations of the
# installed headers only: types private to node_heap.cpp are left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
case "$*" in
  "") refresh=no ;;
  --refresh) refresh=yes ;;
  *)
    echo "usage: $0 [--refresh]" >&2
    exit 2
    ;;
esac

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake --preset abi --fresh && cmake --build --preset abi; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "abi: the abi preset's build of the library failed" >&2
  exit 1
fi
library="build/abi/node_queue/libnode_queue.so"
soname="$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"
baseline="node_queue/abi/$soname.abi"
headers="$PWD/node_queue"

if [ "$refresh" = yes ]; then
  rm -f node_queue/abi/*.abi
  # The source file's path is written from the repository root, so that the
  # baseline is the same from any checkout.
  abidw --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs "$library" |
    awk -v root="path='$PWD/" '{
      at = index($0, root)
      if (at) $0 = substr($0, 1, at + 5) substr($0, at + length(root))
      print
    }' >"$baseline"
  echo "abi: wrote $baseline from $library ($soname); commit it with the change"
  exit 0
fi

refresh_hint() {
  echo "If the change is meant: a removed or changed function or type breaks programs built" \
    "against $soname, so raise the major version in project(VERSION) in CMakeLists.txt (a new" \
    "SONAME); an addition raises the minor version. Then refresh the baseline with" \
    "'node_queue/abi/check_abi.sh --refresh', add the change to CHANGELOG.md and commit both." >&2
}
if [ ! -f "$baseline" ]; then
  echo "abi: no baseline for $soname ($baseline)" >&2
  refresh_hint
  exit 1
fi
status=0
# No --headers-dir here: the baseline holds the public types alone, without
# their source locations, and abidiff would take every one of them for
# private and filter its changes out.
abidiff --fail-no-debug-info "$baseline" "$library" || status=$?
if [ "$status" -ne 0 ]; then
  # abidiff's status is a bit set: 1 error, 2 usage, 4 a change, 8 an
  # incompatible one.
  if [ $((status & 3)) -ne 0 ]; then
    echo "abi: abidiff failed (status $status)" >&2
  else
    echo "abi: $library differs from $baseline (abidiff status $status, above)" >&2
    refresh_hint
  fi
  exit 1
fi
echo "abi: $soname matches $baseline"
