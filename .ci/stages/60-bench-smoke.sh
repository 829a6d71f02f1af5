#!/usr/bin/env bash
# Keeps the benchmarks from rotting: builds them for x86-64, -m32 and Windows
# (run under Wine) and runs every one of them briefly through bench/run
# --quick, which fails if any build or run fails and also checks that
# sample_echo, cat and the fgets loop give identical output. Its A* rows read
# the generated maps back from map and scenario files on every target, each
# query's length checked against the file's; here a damaged file, and every
# other bad input a user may type (a directory, a file without end, two maps
# of one name, a bad number), must also be refused, with a message and a
# non-zero status, on every target, and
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
    # The row, with ns, a ratio and its round spread in each of the three columns.
    cell='^ *[0-9.e]+ [0-9.]+ \[[0-9.]+-[0-9.]+\]( split)? *$'
    if [ "$(awk -F' [|] ' -v r="$row" -v c="$cell" \
      '$1 ~ "^" r " *$" && NF == 4 && $2 ~ c && $3 ~ c && $4 ~ c' "$table" | wc -l)" -ne 1 ]; then
      echo "$table: no row $row for all three targets" >&2
      exit 1
    fi
  done
done

# Every search row, A* and Dijkstra, has the cells both sides expanded and, on
# every target, the plain ratio and the ratio per expansion with its round spread.
searches=$(awk -F' [|] ' 'NF == 4 && $1 ~ /^(astar_|map_|dijkstra_)/ { print $1 }' "$table" | wc -l)
cell='^ +[0-9.]+ [0-9.]+ \[[0-9.]+-[0-9.]+\]( split)? *$'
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

# bench/report.py's arithmetic, on samples made up for it (target, workload,
# round, rep, ours, peer): a search whose rounds' median ratios are 3 (of 2,
# 3 and 4), 6 and 1.5 while it expands 1.5 times the peer's cells has 3.00
# [1.50-6.00], and 2.00 [1.00-4.00] per expansion; one whose counts differ
# between the targets says so per target; a workload whose rounds give 0.9,
# 1.1 and 0.95 is split, and one at 1.0 and 1.2 is not; a heap row's sample
# with the 4-ary heap's figure (a seventh field) gives its ratio beside the
# std one's.
printf '%s\n' "x86-64	a	0	0	200	100" "x86-64	a	0	1	300	100" "x86-64	a	0	2	400	100" \
  "x86-64	a	1	0	600	100" "x86-64	a	2	0	150	100" \
  "x86-64	b	0	0	100	100" "x86	b	0	0	100	100" \
  "x86-64	c	0	0	90	100" "x86-64	c	1	0	110	100" "x86-64	c	2	0	95	100" \
  "x86-64	d	0	0	100	100" "x86-64	d	1	0	120	100" \
  "x86-64	e/1	0	0	100	200	50" "x86-64	e/1	1	0	100	200	50" >"$fix/samples.tsv"
printf '%s\n' "x86-64	a	1500	1000" "x86-64	b	10	20" "x86	b	10	40" >"$fix/expanded.tsv"
bench/report.py "$fix/samples.tsv" --expanded "$fix/expanded.tsv" --table "$fix/table.txt" >/dev/null
want_a='^a +[|] +1500 +1000 [|] +3\.00 2\.00 \[1\.00-4\.00\] +[|] +- +- +[|] +- +- *$'
want_b='^b +[|] +differ: below [|] +1\.00 2\.00 \[2\.00-2\.00\] +[|] +1\.00 4\.00 \[4\.00-4\.00\] +[|]'
want_c='^c +[|] +[0-9.]+ 0\.95 \[0\.90-1\.10\] split +[|]'
want_e='^e/1 +[|] +[0-9.]+ 0\.50 \[0\.50-0\.50\] +2\.00 \[2\.00-2\.00\] +[|]'
want_d='^d +[|] +[0-9.]+ 1\.10 \[1\.00-1\.20\] +[|]'
if ! grep -Eq "$want_a" "$fix/table.txt" || ! grep -Eq "$want_b" "$fix/table.txt" ||
  ! grep -Eq '^a +[|] +[0-9.]+ 3\.00 \[1\.50-6\.00\] +[|]' "$fix/table.txt" ||
  ! grep -Eq "$want_c" "$fix/table.txt" || ! grep -Eq "$want_d" "$fix/table.txt" ||
  ! grep -Eq "$want_e" "$fix/table.txt" ||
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
# What a user may type, refused on every target before anything runs: a
# directory for either file, a header line with a stray carriage return
# (quoted as \r), a scenario file without end (a FIFO that a writer fills for
# ever: refused at the line after the last query allowed; the Linux drivers
# under a limit on memory, should they read on), two map files of one name or
# of names whose workloads would share one (x and x_inline, either order), a
# map file whose name holds a tab, status 1 with a message naming the file; a
# --filter that matches no workload, status 1 (quoted with its control
# characters escaped); a number that is not one, or out of its bounds, a
# value left out, status 2 and the usage.
mkdir -p "$bad/dir" "$bad/same"
cp "$src.map" "$src.scen" "$bad/same/"
cp "$src.map" "$bad/same/rooms_256_inline.map"
cp "$src.map" "$bad/tab	name.map"
printf 'type octile\r\r\nheight 4\nwidth 4\nmap\n' >"$bad/cr.map"
rm -f "$bad/endless.scen"
mkfifo "$bad/endless.scen"
# refused STATUS TEXT DRIVER ARGUMENT...: the driver must end with STATUS and TEXT.
refused() {
  local want_status="$1" text="$2" driver="$3" status=0
  shift 3
  # shellcheck disable=SC2086 # the Windows entry is a command with its runner
  $driver --reps 1 --min-ms 1 --filter map_ "$@" >/dev/null 2>"$bad/err" || status=$?
  if [ "$status" -ne "$want_status" ] || ! grep -q -F -- "$text" "$bad/err"; then
    echo "$driver $*: status $status, wanted $want_status and '$text'; it said:" >&2
    cat "$bad/err" >&2
    exit 1
  fi
}
for driver in build/bench/bench/heap_driver build/bench-x86/bench/heap_driver \
  "${wine_run[*]} build/bench-windows-x86/bench/heap_driver.exe"; do
  refused 1 "bad/dir: is a directory" "$driver" --map "$bad/dir" --scen "$src.scen"
  refused 1 "bad/dir: is a directory" "$driver" --map "$src.map" --scen "$bad/dir"
  refused 1 "bad/cr.map:1: map type 'octile\r' is not 'octile'" "$driver" --map "$bad/cr.map" \
    --scen "$src.scen"
  { echo 'version 1' && yes "0	rooms_256.map	256	256	1	1	1	1	0"; } >"$bad/endless.scen" \
    2>/dev/null &
  writer=$!
  endless=(refused 1 "bad/endless.scen:262146: more than 262144 lines of queries" "$driver"
    --map "$src.map" --scen "$bad/endless.scen")
  if [[ "$driver" == *wine* ]]; then
    "${endless[@]}"
  else
    (
      ulimit -v $((1024 * 1024))
      "${endless[@]}"
    )
  fi
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  named="would both give a workload named"
  refused 1 "bad/same/rooms_256.map: it and $src.map $named map_rooms_256;" \
    "$driver" --map "$src.map" --scen "$src.scen" --map "$bad/same/rooms_256.map" \
    --scen "$bad/same/rooms_256.scen"
  refused 1 "bad/same/rooms_256_inline.map: it and $src.map $named map_rooms_256_inline;" \
    "$driver" --map "$src.map" --scen "$src.scen" --map "$bad/same/rooms_256_inline.map" \
    --scen "$src.scen"
  refused 1 "$src.map: it and $bad/same/rooms_256_inline.map $named map_rooms_256_inline;" \
    "$driver" --map "$bad/same/rooms_256_inline.map" --scen "$src.scen" --map "$src.map" \
    --scen "$src.scen"
  refused 1 "bad/tab\\tname.map: the file's name holds a control character" "$driver" \
    --map "$bad/tab	name.map" --scen "$src.scen"
  refused 1 "no workload's name holds 'no_such\\tworkload' (--filter)" "$driver" \
    --filter "no_such	workload"
  for number in "--reps abc" "--reps 0" "--reps -5" "--reps 1001" "--reps 5x" "--reps " \
    "--min-ms 1e300" "--min-ms nan" "--min-ms -1" "--min-ms 10001" "--min-ms 5x" "--min-ms "; do
    refused 2 "usage:" "$driver" "${number% *}" "${number#* }"
  done
  for count in abc 0 -1 5x "" 1073741825; do
    refused 2 "usage:" "$driver" --count push_pop_random/1024 ours "$count"
  done
  # An option whose value is missing, or a side that is neither.
  refused 2 "usage:" "$driver" --count push_pop_random/1024 ours
  refused 2 "usage:" "$driver" --count push_pop_random/1024 banana 1
  # The 4-ary heap is a peer of the heap rows only.
  refused 1 "astar_arena has no side d4" "$driver" --count astar_arena d4 1
  refused 2 "usage:" "$driver" --reps
  refused 2 "usage:" "$driver" --min-ms
done
# --write-maps makes a folder that is not there yet, its parent too, on
# every target; the maps written are those bench/run wrote.
for driver in build/bench/bench/heap_driver build/bench-x86/bench/heap_driver \
  "${wine_run[*]} build/bench-windows-x86/bench/heap_driver.exe"; do
  rm -rf "$bad/new"
  # shellcheck disable=SC2086 # the Windows entry is a command with its runner
  $driver --write-maps "$bad/new/maps" >/dev/null
  if ! cmp -s "$bad/new/maps/rooms_256.map" build/bench/maps/rooms_256.map; then
    echo "$driver --write-maps $bad/new/maps: no rooms_256.map equal to bench/run's there" >&2
    exit 1
  fi
done
bench/check_big_maps.sh
echo "bench smoke: all rows present, expansions counted, damaged files and bad input refused on every target"
