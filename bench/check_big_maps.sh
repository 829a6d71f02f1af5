#!/usr/bin/env bash
# Maps and scenario files as users have them, through every target's built
# heap_driver (build/bench, build/bench-x86, build/bench-windows-x86; the bench
# smoke stage builds them first):
#
# - open maps of N x N cells, N = 2048, 4096 and 8192, each with a query of one
#   step; the 2048 one also with corner-to-corner and random queries, whose
#   lengths reach 2896. A driver either runs a map (status 0, both rows) or
#   refuses it before anything runs (status 1, the map's name, its size and
#   what its searches need); never an abort. What is refused is known here:
#   the Linux drivers run under a 3 GiB address space limit (ulimit -v), which
#   they must heed, so that CI spends no more than that; the Windows one has 2
#   GiB. Only the 2048 map fits, and it runs on Linux; under Wine it may be
#   refused for the memory that Wine itself holds.
# - the 2048 map under one and a half times what its searches need: it runs,
#   one workload's searches at a time; and with a limit just above the need:
#   the check passes, the allocation fails, and the driver says so, status 1.
# - a 3 GiB sparse file of zero bytes, no line feed in it: refused at line 1 at
#   once.
# - a map and scenario file that start with a UTF-8 byte order mark: read.
# - a scenario file without end whose map names are the longest allowed,
#   under a limit on memory below what its queries up to the bound need (Linux
#   drivers): out of memory, named as the scenario file's, status 1.
#
# The files are made in a temporary directory, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for n in 2048 4096 8192; do
  row="$(head -c "$n" /dev/zero | tr '\0' .)"
  {
    printf 'type octile\nheight %d\nwidth %d\nmap\n' "$n" "$n"
    { yes "$row" || true; } | head -n "$n"
  } >"$tmp/open$n.map"
  printf 'version 1\n0\topen%d.map\t%d\t%d\t0\t0\t1\t0\t1.00000000\n' "$n" "$n" "$n" \
    >"$tmp/open$n.scen"
done
# Each corner to the opposite one, and four random pairs; octile lengths.
awk -v n=2048 'BEGIN {
  split("0 0 2047 2047 2047 2047 0 0 2047 0 0 2047 0 2047 2047 0", c, " ")
  for (i = 0; i < 4; ++i) q[i] = c[4*i+1] " " c[4*i+2] " " c[4*i+3] " " c[4*i+4]
  srand(23)
  for (i = 4; i < 8; ++i) {
    q[i] = int(rand() * n) " " int(rand() * n) " " int(rand() * n) " " int(rand() * n)
  }
  for (i = 0; i < 8; ++i) {
    split(q[i], p, " ")
    dx = p[1] > p[3] ? p[1] - p[3] : p[3] - p[1]
    dy = p[2] > p[4] ? p[2] - p[4] : p[4] - p[2]
    lo = dx < dy ? dx : dy
    hi = dx < dy ? dy : dx
    printf "0\topen2048.map\t%d\t%d\t%s\t%s\t%s\t%s\t%.8f\n", n, n, p[1], p[2], p[3], p[4],
      hi - lo + lo * sqrt(2)
  }
}' >>"$tmp/open2048.scen"
truncate -s 3G "$tmp/huge.map"
printf '\xef\xbb\xbf' | cat - build/bench/maps/rooms_256.map >"$tmp/bom.map"
printf '\xef\xbb\xbf' | cat - build/bench/maps/rooms_256.scen >"$tmp/bom.scen"

limit_kib=$((3 * 1024 * 1024))
wine_run=(cmake/wine_emulator.sh build/bench-windows-x86/wine)
native=(build/bench/bench/heap_driver build/bench-x86/bench/heap_driver)

# run EXPECT MAP SCEN DRIVER...: runs the driver briefly on the files; EXPECT
# is 0, 1 or "either". Status 1 needs the message that names the map.
run() {
  local expect="$1" map="$2" scen="$3" status=0
  shift 3
  "$@" --reps 1 --min-ms 1 --filter map_ --map "$map" --scen "$scen" >"$tmp/out" \
    2>"$tmp/err" || status=$?
  local name
  name="map_$(basename "$map" .map)"
  local rows
  rows="$(grep -c -E "^sample	${name}(_inline)?	" "$tmp/out" || true)"
  local ok=0
  if [ "$status" -eq 0 ] && [ "$expect" != 1 ] && [ "$rows" -eq 2 ]; then
    ok=1
  elif [ "$status" -eq 1 ] && [ "$expect" != 0 ] && grep -q "$map" "$tmp/err"; then
    ok=1
  fi
  if [ "$ok" -ne 1 ]; then
    echo "$* on $map, $scen: status $status and $rows rows, wanted $expect; it said:" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
}

# refused MAP SCEN TEXT DRIVER...: the driver must refuse the files with TEXT.
refused() {
  local map="$1" scen="$2" text="$3"
  shift 3
  run 1 "$map" "$scen" "$@"
  if ! grep -q -F "$text" "$tmp/err"; then
    echo "$* on $map: wanted '$text'; it said:" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
}

for driver in "${native[@]}"; do
  # What the driver says the 2048 map's searches need, in MiB.
  need="$( (
    ulimit -v $((512 * 1024))
    "$driver" --map "$tmp/open2048.map" --scen "$tmp/open2048.scen" 2>&1 || true
  ) | sed -n 's/.*its searches need \([0-9]*\) MiB.*/\1/p')"
  [ -n "$need" ] || { echo "$driver: open2048.map not refused under 512 MiB" >&2; exit 1; }
  # It runs in one and a half times that: one workload's searches at a time.
  (
    ulimit -v $((need * 1024 * 3 / 2))
    run 0 "$tmp/open2048.map" "$tmp/open2048.scen" "$driver"
  )
  # A MiB above the need, what remains after the program and the map is too
  # little: the allocation fails, and is reported.
  (
    ulimit -v $(((need + 1) * 1024))
    refused "$tmp/open2048.map" "$tmp/open2048.scen" "MiB, which this process could not allocate" \
      "$driver"
  )
  (
    ulimit -v "$limit_kib"
    for n in 4096 8192; do
      refused "$tmp/open$n.map" "$tmp/open$n.scen" \
        "open$n.map: a $n x $n map ($((n * n)) cells): its searches need " "$driver"
    done
  )
done
run either "$tmp/open2048.map" "$tmp/open2048.scen" "${wine_run[@]}" \
  build/bench-windows-x86/bench/heap_driver.exe
for n in 4096 8192; do
  refused "$tmp/open$n.map" "$tmp/open$n.scen" "open$n.map: a $n x $n map ($((n * n)) cells): its searches need " \
    "${wine_run[@]}" build/bench-windows-x86/bench/heap_driver.exe
done

for driver in "${native[@]}" "${wine_run[*]} build/bench-windows-x86/bench/heap_driver.exe"; do
  # shellcheck disable=SC2086 # the Windows entry is a command with its runner
  refused "$tmp/huge.map" "$tmp/bom.scen" "huge.map:1: the line is longer than 16384 bytes" $driver
  # shellcheck disable=SC2086
  run 0 "$tmp/bom.map" "$tmp/bom.scen" $driver
done
# Each query keeps its map name; 2^18 of 1024 bytes do not fit in 128 MiB.
mkfifo "$tmp/endless.scen"
printf 'type octile\nheight 2\nwidth 2\nmap\n..\n..\n' >"$tmp/small.map"
long_name="$(head -c 1024 /dev/zero | tr '\0' n)"
for driver in "${native[@]}"; do
  { echo 'version 1' && yes "0 $long_name 2 2 0 0 1 1 1.41421356"; } >"$tmp/endless.scen" \
    2>/dev/null &
  writer=$!
  status=0
  (
    ulimit -v $((128 * 1024))
    "$driver" --reps 1 --min-ms 1 --map "$tmp/small.map" --scen "$tmp/endless.scen" >/dev/null \
      2>"$tmp/err"
  ) || status=$?
  if [ "$status" -ne 1 ] || ! grep -q -F "$tmp/endless.scen: out of memory while reading" "$tmp/err"; then
    echo "$driver on an endless $tmp/endless.scen under 128 MiB: status $status; it said:" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
done
echo "big maps: run or refused with a message on every target; BOM read, endless line refused"
