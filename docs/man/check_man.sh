#!/bin/sh
# Checks one manual page as its readers' tools see it: mandoc -T lint (every
# level, style included) and groff -ww -z -man must print nothing, and each
# link named after it must lead to it.
#
# Usage: check_man.sh MANDIR PAGE [LINK...]
#   PAGE is relative to MANDIR (man3/node_heap.3); a LINK is a name in the
#   same directory (heap_push.3). Status 77 (skipped) when a tool is missing.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 MANDIR PAGE [LINK...]" >&2
  exit 2
fi
cd "$1"
page="$2"
shift 2
for tool in mandoc groff; do
  command -v "$tool" >/dev/null || {
    echo "man: $tool not found (Debian: mandoc, groff-base)" >&2
    exit 77
  }
done
status=0
for check in "mandoc -T lint" "groff -ww -z -man"; do
  out="$($check "$page" 2>&1)" || {
    status=1
    echo "man: $check $page failed" >&2
  }
  if [ -n "$out" ]; then
    status=1
    printf 'man: %s %s:\n%s\n' "$check" "$page" "$out" >&2
  fi
done
dir="$(dirname "$page")"
for link in "$@"; do
  if [ ! -L "$dir/$link" ] || ! [ "$dir/$link" -ef "$page" ]; then
    status=1
    echo "man: $dir/$link is not a link to $page" >&2
  fi
done
[ "$status" -ne 0 ] || echo "man: $page: no message from mandoc or groff${1:+; links $*}"
exit "$status"
