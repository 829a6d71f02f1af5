#!/usr/bin/env bash
# The Windows utility under Wine on a console: a pseudo-terminal from
# script(1), which Wine shows the program as its console. Wine's console
# wraps every write in a pair of cursor sequences (hide, ESC [ ? 2 5 l, and
# show), so their count in what the terminal received is the count of the
# program's writes.
#
# - A regular sample goes out in large writes: under Wine 8.0 about one per
#   KiB, and at most one per 512 bytes is allowed, where a write per
#   character makes one per byte and a write per line one per fifty bytes.
# - A zero byte in the second of 200 lines and two in the third: all 200
#   lines are shown, and the text after each zero byte.
# - A FIFO at the sample path, fed a line at a time: each line is on the
#   terminal before the next is fed, each piece in one write of its own.
#
# Usage: console_host_shell.sh WINE_EMULATOR STATE_DIR SAMPLE_ECHO_EXE SAMPLE_PATH_FILE
set -euo pipefail
. "$(dirname "$0")/wine_sample_place.sh" "$@"
work="$(mktemp -d)"
trap 'rm -rf "$work" "$top"' EXIT
mkdir -p "$(dirname "$sample")"
failed=0

# writes FILE: how many writes the console made into the terminal's FILE.
writes() {
  grep -ao $'\e\\[?25l' "$1" | wc -l
}

# on_terminal OUT: starts the utility on a new pseudo-terminal, which
# script(1) records into OUT as it arrives; the status goes to OUT.status.
on_terminal() {
  script -qfec "timeout 120 '$emulator' '$state' '$exe'" "$1" >/dev/null 2>&1 </dev/null &&
    echo 0 >"$1.status" || echo $? >"$1.status"
}

# ---- A regular sample of ~50-byte lines.
seq -f 'line %06g of the sample, padded to about fifty bytes' 1 400 >"$sample"
bytes=$(stat -c %s "$sample")
on_terminal "$work/regular"
n=$(writes "$work/regular")
most=$((bytes / 512 + 8))
if [ "$(cat "$work/regular.status")" != 0 ] || [ "$n" -gt "$most" ] || [ "$n" -eq 0 ]; then
  echo "regular sample: status $(cat "$work/regular.status"), $n writes for $bytes bytes" \
    "(at most $most expected)" >&2
  failed=1
fi
for l in 1 200 400; do
  if ! grep -aq "line $(printf %06d "$l") of the sample" "$work/regular"; then
    echo "regular sample: line $l is not on the terminal" >&2
    failed=1
  fi
done

# ---- A zero byte in the second of 200 lines, two in the third: Wine's
# console shows nothing of a write after a zero byte in it, so each write
# must end at one, and every line after it must still be on the terminal.
{
  printf 'zero line 000001\n'
  printf 'zero line 000002 holds \0 a zero byte\n'
  printf 'zero line 000003 A\0B\0after the second zero\n'
  seq -f 'zero line %06g of the sample, padded to about fifty bytes' 4 200
} >"$sample"
on_terminal "$work/zero"
# The text as shown: without the cursor sequences around each write and the
# erase to the end of the line, and with the cursor moved over a blank, as
# the console may show one, taken for the blank.
sed $'s/\e\\[?25[hl]//g; s/\e\\[K//g; s/\e\\[1C/ /g' "$work/zero" >"$work/zero.shown"
missing=0
for l in $(seq 1 200); do
  grep -aq "zero line $(printf %06d "$l")" "$work/zero.shown" || missing=$((missing + 1))
done
grep -aq 'holds.* a zero byte' "$work/zero.shown" || missing=$((missing + 1))
# Lines 2 and 3 as shown, and nothing between them: a split that wrote
# more than the piece (past its end, its zero byte again) shows there.
awk '/^zero line 000002/ { two = $0; getline; three = $0; exit }
  END { exit !(two ~ /^zero line 000002 holds +a zero byte\r*$/ &&
               three ~ /^zero line 000003 ABafter the second zero\r*$/) }' \
  "$work/zero.shown" || missing=$((missing + 1))
if [ "$(cat "$work/zero.status")" != 0 ] || [ "$missing" -ne 0 ]; then
  echo "zero byte: status $(cat "$work/zero.status"), $missing of 200 lines not on the terminal" >&2
  failed=1
fi

# ---- A FIFO at the sample path, fed a line at a time; the second line is
# two pieces (255 characters, then the rest).
rm -f "$sample"
mkfifo "$sample"
on_terminal "$work/fifo" &
runner=$!
exec 7<>"$sample" # read and write: the open never waits, and the utility's read sees no end until it is closed
long="$(printf 'x%.0s' {1..300})"
lines=("first line" "$long" "third line")
for i in 0 1 2; do
  printf '%s\n' "${lines[i]}" >&7
  shown=0
  for ((t = 0; t < 100; t++)); do
    if grep -aq -- "${lines[i]:0:40}" "$work/fifo" 2>/dev/null; then
      shown=1
      break
    fi
    sleep 0.1
  done
  if [ "$shown" -ne 1 ]; then
    echo "FIFO: line $i was not on the terminal within 10 s of its arrival" >&2
    failed=1
  fi
done
exec 7>&-
wait "$runner"
n=$(writes "$work/fifo")
if [ "$(cat "$work/fifo.status")" != 0 ] || [ "$n" -ne 4 ]; then
  echo "FIFO: status $(cat "$work/fifo.status"), $n writes for 4 pieces" >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "console_host_shell: every case as expected"
