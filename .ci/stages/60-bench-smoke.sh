#!/usr/bin/env bash
# Keeps the benchmarks from rotting: builds them for x86-64, -m32 and Windows
# (run under Wine) and runs every one of them briefly through bench/run
# --quick, which fails if any build or run fails and also checks that
# sample_echo, cat and the fgets loop give identical output. Its A* rows read
# the generated maps back from map and scenario files on every target, each
# query's length checked against the file's; here a damaged file must also be
# refused, with a message and a non-zero status, on every target, and
# bench/check_big_maps.sh runs maps too large for a target, a file with no
# line feed and files with a byte order mark through every driver. Timings
# from a CI machine mean nothing, so nothing here asserts on them.
set -euo pipefail
cd "$(dirname "$0")/../.."

bench/run --quick
table=build/bench/quick/table.txt
test -s "$table"
test -s build/bench/quick/heap.svg
# Every target timed A* on every generated map, through both forms of the heap.
for m in build/bench/maps/*.map; do
  name="map_$(basename "$m" .map)"
  for row in "$name" "${name}_inline"; do
    # The row, with ns, a ratio and its quartiles in each of the three columns.
    cell='^ *[0-9.e]+ [0-9.]+ \[[0-9.]+-[0-9.]+\] *$'
    if [ "$(awk -F' [|] ' -v r="$row" -v c="$cell" \
      '$1 ~ "^" r " *$" && NF == 4 && $2 ~ c && $3 ~ c && $4 ~ c' "$table" | wc -l)" -ne 1 ]; then
      echo "$table: no row $row for all three targets" >&2
      exit 1
    fi
  done
done

# A damaged scenario file (a wrong optimal length) and a damaged map file (a
# row cut short) are refused by every target's driver before anything runs.
bad="build/bench/quick/bad"
rm -rf "$bad"
mkdir -p "$bad"
src=build/bench/maps/rooms_256
awk -F'\t' 'NR == 3 { $9 = $9 + 1 } { print }' OFS='\t' "$src.scen" >"$bad/length.scen"
awk 'NR == 10 { $0 = substr($0, 2) } { print }' "$src.map" >"$bad/short_row.map"
wine_run=(cmake/wine_emulator.sh build/bench-windows-x86/wine)
for driver in build/bench/bench/heap_driver build/bench-x86/bench/heap_driver \
  "${wine_run[*]} build/bench-windows-x86/bench/heap_driver.exe"; do
  for files in "$src.map $bad/length.scen:bad/length.scen:3: the search finds" \
    "$bad/short_row.map $src.scen:bad/short_row.map:10: row 5 has 255 cells"; do
    read -r map scen <<<"${files%%:*}"
    want="${files#*:}"
    status=0
    # shellcheck disable=SC2086 # the Windows entry is a command with its runner
    # Briefly, should a driver wrongly accept the file and go on to time it.
    $driver --reps 1 --min-ms 1 --filter map_ --map "$map" --scen "$scen" >/dev/null \
      2>"$bad/err" || status=$?
    if [ "$status" -ne 1 ] || ! grep -q "$want" "$bad/err"; then
      echo "$driver on $map, $scen: status $status, wanted 1 and '$want'; it said:" >&2
      cat "$bad/err" >&2
      exit 1
    fi
  done
done
bench/check_big_maps.sh
echo "bench smoke: all rows present, damaged map files refused on every target"
