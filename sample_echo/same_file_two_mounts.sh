#!/usr/bin/env bash
# The Windows utility under Wine with the sample on one tmpfs mount (under
# drive D:) and standard output a file on another. Wine gives both file
# systems volume serial 0, and tmpfs numbers its files per mount from the
# start, so a file on the second mount can have the sample's file number:
# that file is another file and is copied into, with `>` and with `>>`. The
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

failed=0
# run NAME EXPECTED_STATUS REDIRECTION TARGET: the utility with its standard
# output redirected onto TARGET, its files limited to 8 MiB and its time to
# 60 s, so that a copy that reads back its own output cannot run away.
run() {
  local name="$1" want="$2" redirect="$3" target="$4" status=0
  case "$redirect" in
    truncate) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" >"$target") || status=$? ;;
    append) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" >>"$target") || status=$? ;;
    read_write) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" 1<>"$target") || status=$? ;;
    # cmd.exe's own redirections: a handle that Wine opens, not one of the host's.
    cmd_truncate | cmd_append)
      local op='>'
      [ "$redirect" = cmd_append ] && op='>>'
      (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" C:/windows/system32/cmd.exe /c \
        "$(windows_path "$exe")" "$op" "$(windows_path "$target")") || status=$?
      ;;
  esac
  if [ "$status" -ne "$want" ]; then
    echo "$name: status $status, expected $want" >&2
    failed=1
  fi
}

# windows_path PATH: PATH as the program sees it, on drive D: or else on Z:
# (the host's root).
windows_path() {
  local p
  p="$(realpath -s "$1")"
  case "$p" in
    "$drive_d"/*) p="D:/${p#"$drive_d"/}" ;;
    *) p="Z:$p" ;;
  esac
  printf '%s' "${p//\//\\}"
}

unchanged() {
  if ! cmp -s "$sample" "$text"; then
    echo "$1: the sample changed: $(stat -c %s "$sample") bytes, was $(stat -c %s "$text")" >&2
    failed=1
  fi
}

# holds NAME FILE BEFORE: FILE holds BEFORE and then the copy, each LF as CR LF.
holds() {
  if ! cmp -s "$2" <(printf '%s' "$3"; sed 's/$/\r/' "$text"); then
    echo "$1: $2 does not hold the copy ($(stat -c %s "$2") bytes)" >&2
    failed=1
  fi
}

mkdir -p "$dir"
cp "$text" "$sample"
number="$(stat -c %i "$sample")"
# Files on the other mount, one after another, until one has the sample's number.
twin=""
for ((n = 0; n < 4096; n++)); do
  : >"$other/file $n"
  if [ "$(stat -c %i "$other/file $n")" = "$number" ]; then
    twin="$other/file $n"
    break
  fi
done
if [ -z "$twin" ]; then
  echo "skipped: no file on the second tmpfs mount got the sample's number $number"
  exit 77
fi
echo "the sample and $twin are both file number $number, on two mounts"

run truncate_onto_twin 0 truncate "$twin"
holds truncate_onto_twin "$twin" ""
printf 'what the twin held\r\n' >"$twin"
run append_onto_twin 0 append "$twin"
holds append_onto_twin "$twin" $'what the twin held\r\n'
run cmd_truncate_onto_twin 0 cmd_truncate "$twin"
holds cmd_truncate_onto_twin "$twin" ""
unchanged onto_twin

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

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "same_file_two_mounts: every case as expected"
