#!/usr/bin/env bash
# The Linux utility with the sample on one tmpfs mount and standard output a
# file on another. tmpfs numbers its files per mount from the start, so a
# file on the second mount can have the sample's file number: that file is
# another file (another device) and is copied into whole, with `>` and with
# `>>`, status 0. The sample itself through `>>`, `1<>`, a hard and a
# symbolic link is still refused, with status 1 and the sample unchanged.
# Mounting needs root: where a tmpfs cannot be mounted, the test is skipped
# (status 77). The mounts are made in a mount namespace of the script's own
# where unshare(1) can make one, else in the host's; every way out of the
# script unmounts them.
#
# Usage: same_file_two_mounts_native.sh SAMPLE_ECHO_EXE SAMPLE_PATH_FILE
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 SAMPLE_ECHO_EXE SAMPLE_PATH_FILE" >&2
  exit 2
fi
# One processor for every file created: tmpfs hands out its numbers in
# batches per processor.
if [ -z "${SAME_FILE_PINNED:-}" ]; then
  cpu="$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')"
  export SAME_FILE_PINNED=1
  if unshare -m --propagation private true 2>/dev/null; then
    exec taskset -c "$cpu" unshare -m --propagation private bash "$0" "$@"
  fi
  exec taskset -c "$cpu" bash "$0" "$@"
fi
exe="$(realpath "$1")"
rel="$(head -n 1 "$2")" # the built-in path, relative to the working directory here
work="$(mktemp -d)"
run="$work/run"
top="$run/${rel%%/*}" # the path's first directory: the sample's mount
other="$work/other"
cleanup() {
  umount -l "$other" 2>/dev/null || true
  umount -l "$top" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir -p "$top" "$other"
if ! mount -t tmpfs other_fs "$other" 2>/dev/null || ! mount -t tmpfs sample_fs "$top"; then
  echo "skipped: cannot mount a tmpfs here (mounting needs root)"
  exit 77
fi
sample="$run/$rel"
dir="$(dirname "$sample")"
text="$work/text"
seq 1 100000 >"$text" # 588,895 bytes
mkdir -p "$dir"
cp "$text" "$sample"
. "$(dirname "$0")/tmpfs_twin.sh"
find_twin "$sample" "$other"
failed=0

# go NAME EXPECTED_STATUS REDIRECTION TARGET: the utility with its standard
# output onto TARGET (truncate >, append >>, read_write 1<>), its files
# limited to 8 MiB and its time to 60 s.
go() {
  local name="$1" want="$2" redirect="$3" target="$4" status=0
  case "$redirect" in
    truncate) (cd "$run" && ulimit -f 8192 && exec timeout 60 "$exe" >"$target") || status=$? ;;
    append) (cd "$run" && ulimit -f 8192 && exec timeout 60 "$exe" >>"$target") || status=$? ;;
    read_write) (cd "$run" && ulimit -f 8192 && exec timeout 60 "$exe" 1<>"$target") || status=$? ;;
  esac
  if [ "$status" -ne "$want" ]; then
    echo "$name: status $status, expected $want" >&2
    failed=1
  fi
}
# holds NAME FILE BEFORE: FILE holds BEFORE and then the whole sample.
holds() {
  if ! cmp -s "$2" <(printf '%s' "$3"; cat "$text"); then
    echo "$1: $2 does not hold the copy ($(stat -c %s "$2") bytes)" >&2
    failed=1
  fi
}
unchanged() {
  if ! cmp -s "$sample" "$text"; then
    echo "$1: the sample changed: $(stat -c %s "$sample") bytes" >&2
    failed=1
  fi
}

go truncate_onto_twin 0 truncate "$twin"
holds truncate_onto_twin "$twin" ""
printf 'what the twin held\n' >"$twin"
go append_onto_twin 0 append "$twin"
holds append_onto_twin "$twin" $'what the twin held\n'
unchanged onto_twin

go append_onto_sample 1 append "$sample"
unchanged append_onto_sample
go read_write_onto_sample 1 read_write "$sample"
unchanged read_write_onto_sample
ln "$sample" "$dir/hard link.txt"
go append_onto_hard_link 1 append "$dir/hard link.txt"
unchanged append_onto_hard_link
ln -s "$sample" "$other/symbolic link.txt"
go append_onto_symbolic_link 1 append "$other/symbolic link.txt"
unchanged append_onto_symbolic_link

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "same_file_two_mounts: every case as expected"
