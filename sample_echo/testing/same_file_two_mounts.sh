#!/usr/bin/env bash
# The Windows utility under Wine with the sample on one tmpfs mount (under
# drive D:) and standard output a file on another. Wine gives both file
# systems volume serial 0, and tmpfs numbers its files per mount from the
# start, so a file on the second mount can have the sample's file number:
# that file is another file and is copied into, with `>` and with `>>`, and
# with `>>` once it has the sample's size and write time as well. The
# sample itself through `>>`, `1<>`, a hard and a symbolic link is still
# refused, with status 1 and the sample unchanged. `>` onto the twin and
# `>>` onto the sample are made by cmd.exe's own redirection too. Mounting
# needs root: where a tmpfs cannot be mounted, the test is skipped (status
# 77).
#
# The mounts are made where Wine's server, which opens the files, sees them:
# in the host's own mount namespace (the sample's over the first directory of
# its path on drive D:, which the tests share under one lock); every way out
# of this script unmounts them.
#
# Usage: same_file_two_mounts.sh WINE_EMULATOR STATE_DIR SAMPLE_ECHO_EXE SAMPLE_PATH_FILE
set -euo pipefail
. "$(dirname "$0")/wine_sample_place.sh" "$@"
# One processor for every file created: tmpfs hands out its numbers in
# batches per processor.
if [ -z "${SAME_FILE_PINNED:-}" ]; then
  cpu="$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')"
  SAME_FILE_PINNED=1 exec taskset -c "$cpu" bash "$0" "$@"
fi
# $top is the sample's mount.
dir="$(dirname "$sample")"

other="$(mktemp -d)"
text="$(mktemp)"
cleanup() {
  umount -l "$other" 2>/dev/null || true
  umount -l "$top" 2>/dev/null || true
  rm -rf "$other" "$text" "$top"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
if ! mount -t tmpfs other_fs "$other" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here (mounting needs root)"
  exit 77
fi
rm -rf "$top"
mkdir -p "$top"
mount -t tmpfs sample_fs "$top"
seq 1 100000 >"$text" # 588,895 bytes

. "$(dirname "$0")/wine_host_runs.sh"

mkdir -p "$dir"
cp "$text" "$sample"
. "$(dirname "$0")/tmpfs_twin.sh"
find_twin "$sample" "$other"

run truncate_onto_twin 0 truncate "$twin"
holds truncate_onto_twin "$twin" ""
printf 'what the twin held\r\n' >"$twin"
run append_onto_twin 0 append "$twin"
holds append_onto_twin "$twin" $'what the twin held\r\n'
run cmd_truncate_onto_twin 0 cmd_truncate "$twin"
holds cmd_truncate_onto_twin "$twin" ""
unchanged onto_twin
# The twin with the sample's size and write time: only the change times,
# which the host's kernel sets, tell the two apart, and the copy goes ahead.
cp "$text" "$twin"
touch -r "$sample" "$twin"
run append_onto_twin_of_one_size_and_write_time 0 append "$twin"
if ! cmp -s "$twin" <(cat "$text" && sed 's/$/\r/' "$text"); then
  echo "append_onto_twin_of_one_size_and_write_time: $twin does not hold the copy" \
    "($(stat -c %s "$twin") bytes)" >&2
  failed=1
fi
unchanged onto_twin_of_one_size_and_write_time

run append_onto_sample 1 append "$sample"
unchanged append_onto_sample
run read_write_onto_sample 1 read_write "$sample"
unchanged read_write_onto_sample
run cmd_append_onto_sample 1 cmd_append "$sample"
unchanged cmd_append_onto_sample
ln "$sample" "$dir/hard link.txt"
run append_onto_hard_link 1 append "$dir/hard link.txt"
unchanged append_onto_hard_link
ln -s "$sample" "$other/symbolic link.txt"
run append_onto_symbolic_link 1 append "$other/symbolic link.txt"
unchanged append_onto_symbolic_link

finish same_file_two_mounts
