#!/usr/bin/env bash
# Keeps the benchmarks from rotting: builds them for x86-64, -m32 and Windows
# (run under Wine) and runs every one of them briefly through bench/run
# --quick, which fails if any build or run fails and also checks that
# sample_echo, cat and the fgets loop give identical output. Its A* rows read
# the generated maps back from map and scenario files on every target, each
# query's length checked against the file's; here a damaged file must also be
# refused, with a message and a non-zero status, on every target, and
# bench/check_big_maps.sh runs maps too large for a target, a file with no
# line feed and files with a byte order mark through every driver. Every
# search row must give the cells both sides expanded, counted right on a
# corridor by every target's driver, and its ratio per expansion, which
# bench/report.py must work out right on samples made up for it. Timings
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

# Every search row, A* and Dijkstra, has the cells both sides expanded and, on
# every target, the plain ratio and the ratio per expansion with its quartiles.
searches=$(awk -F' [|] ' 'NF == 4 && $1 ~ /^(astar_|map_|dijkstra_)/ { print $1 }' "$table" | wc -l)
cell='^ +[0-9.]+ [0-9.]+ \[[0-9.]+-[0-9.]+\]$'
expanded=$(awk -F' [|] ' -v c="$cell" 'NF == 5 && $1 ~ /^(astar_|map_|dijkstra_)/ &&
  $2 ~ /^ *[0-9]+ +[0-9]+$/ && $3 ~ c && $4 ~ c && $5 ~ c' "$table" | wc -l)
if [ "$searches" -lt 9 ] || [ "$expanded" -ne "$searches" ]; then
  echo "$table: $expanded search rows with their expansions, of $searches" >&2
  exit 1
fi
# Dijkstra settles each of its 10^6 cells once on both sides.
grep -Eq '^dijkstra_1000x1000 +[|] +1000000 +1000000 [|]' "$table" || {
  echo "$table: Dijkstra's row does not give 1000000 cells expanded on both sides" >&2
  exit 1
}

# The counts are of cells closed: on an open map 7 wide and 3 high, from the
# middle row's first cell to its last, only the middle row's cells have the
# smallest f, one open at a time, so each search closes those 7 cells, the
# goal included, while it pushes 21 (the cells above and below each, too).
fix="build/bench/quick/expanded"
rm -rf "$fix"
mkdir -p "$fix"
printf 'type octile\nheight 3\nwidth 7\nmap\n.......\n.......\n.......\n' >"$fix/corridor.map"
printf 'version 1\n0\tcorridor.map\t7\t3\t0\t1\t6\t1\t6.00000000\n' >"$fix/corridor.scen"
wine_run=(cmake/wine_emulator.sh build/bench-windows-x86/wine)
for driver in build/bench/bench/heap_driver build/bench-x86/bench/heap_driver \
  "${wine_run[*]} build/bench-windows-x86/bench/heap_driver.exe"; do
  # shellcheck disable=SC2086 # the Windows entry is a command with its runner
  $driver --reps 1 --min-ms 1 --filter map_corridor --map "$fix/corridor.map" \
    --scen "$fix/corridor.scen" | tr -d '\r' | grep '^expanded' >"$fix/out" || true
  if [ "$(cat "$fix/out")" != "$(printf 'expanded\tmap_corridor\t7\t7\nexpanded\tmap_corridor_inline\t7\t7')" ]; then
    echo "$driver on $fix/corridor.map: wanted 7 cells expanded on both sides, both forms; it said:" >&2
    cat "$fix/out" >&2
    exit 1
  fi
done

# bench/report.py's arithmetic, on samples made up for it: a search whose
# sample ratios are 2, 3 and 4 while it expands 1.5 times the peer's cells
# has 1.33, 2.00 and 2.67 per expansion; one whose counts differ between the
# targets says so per target.
printf '%s\n' "x86-64	a	0	200	100" "x86-64	a	1	300	100" "x86-64	a	2	400	100" \
  "x86-64	b	0	100	100" "x86	b	0	100	100" >"$fix/samples.tsv"
printf '%s\n' "x86-64	a	1500	1000" "x86-64	b	10	20" "x86	b	10	40" >"$fix/expanded.tsv"
bench/report.py "$fix/samples.tsv" --expanded "$fix/expanded.tsv" --table "$fix/table.txt" >/dev/null
want_a='^a +[|] +1500 +1000 [|] +3\.00 2\.00 \[1\.67-2\.33\] [|] +- +- +[|] +- +- *$'
want_b='^b +[|] +differ: below [|] +1\.00 2\.00 \[2\.00-2\.00\] [|] +1\.00 4\.00 \[4\.00-4\.00\] [|]'
if ! grep -Eq "$want_a" "$fix/table.txt" || ! grep -Eq "$want_b" "$fix/table.txt" ||
  ! grep -q '^b on x86: expanded ours 10, peer 40$' "$fix/table.txt"; then
  echo "bench/report.py: wrong expansions table for $fix/samples.tsv:" >&2
  cat "$fix/table.txt" >&2
  exit 1
fi

# A damaged scenario file (a wrong optimal length) and a damaged map file (a
# row cut short) are refused by every target's driver before anything runs.
bad="build/bench/quick/bad"
rm -rf "$bad"
mkdir -p "$bad"
src=build/bench/maps/rooms_256
awk -F'\t' 'NR == 3 { $9 = $9 + 1 } { print }' OFS='\t' "$src.scen" >"$bad/length.scen"
awk 'NR == 10 { $0 = substr($0, 2) } { print }' "$src.map" >"$bad/short_row.map"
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
echo "bench smoke: all rows present, expansions counted, damaged map files refused on every target"
