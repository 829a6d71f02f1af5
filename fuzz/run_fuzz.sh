#!/usr/bin/env bash
# Runs the fuzz targets for a bounded time each, side by side, starting from
# the committed seeds and from what earlier runs in the same output directory
# found. Fails when any target reports a finding (a crash, a sanitizer report,
# a mismatch, a leak, a timeout or running out of memory).
#
# Usage: fuzz/run_fuzz.sh [-t seconds] [-b build_dir] [-o output_dir] [target...]
#   -t  seconds per target (default 60)
#   -b  the fuzz preset's build tree (default build/fuzz)
#   -o  where each target keeps its growing corpus, log and any crash input
#       (default <build_dir>/fuzz-runs)
#   target...  default: every *_fuzz executable in <build_dir>/fuzz
#
# A finding leaves its input as <output_dir>/<target>/crash-* (or leak-*,
# timeout-*, oom-*); rerun it with `<build_dir>/fuzz/<target> <that file>`.
# A later run deletes none: it first moves them, with that run's log, into
# <output_dir>/<target>/earlier-<UTC time>-XXXX/ and says where.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=60
build_dir="$root/build/fuzz"
out_dir=""
while getopts "t:b:o:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    b) build_dir="$OPTARG" ;;
    o) out_dir="$OPTARG" ;;
    *) sed -n '7,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out_dir="${out_dir:-$build_dir/fuzz-runs}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build_dir"/fuzz/*_fuzz; do
    [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build_dir/fuzz: build them with cmake --workflow --preset fuzz" >&2
  exit 2
fi

# Options that differ per target. The copy loop reads ahead in 128 KiB blocks,
# so its inputs must be allowed to grow past one block.
extra_options() {
  case "$1" in
    echo_copy_fuzz) echo "-max_len=140000" ;;
    *) echo "" ;;
  esac
}

declare -A pids
for t in "${targets[@]}"; do
  exe="$build_dir/fuzz/$t"
  seeds="$root/fuzz/corpus/$t"
  work="$out_dir/$t"
  if [ ! -x "$exe" ]; then
    echo "missing fuzz target $exe" >&2
    exit 2
  fi
  mkdir -p "$work/corpus"
  earlier=("$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*)
  kept=()
  for f in "${earlier[@]}"; do
    [ -e "$f" ] && kept+=("$f")
  done
  if [ ${#kept[@]} -gt 0 ]; then
    keep="$(mktemp -d "$work/earlier-$(date -u +%Y%m%dT%H%M%SZ)-XXXX")"
    mv "${kept[@]}" "$keep/"
    [ -e "$work/log" ] && mv "$work/log" "$keep/"
    echo "$t: kept ${#kept[@]} finding(s) of an earlier run in $keep" >&2
  fi
  seed_dirs=()
  [ -d "$seeds" ] && seed_dirs+=("$seeds")
  # New inputs go to the first directory only; the committed seeds stay as
  # they are.
  # shellcheck disable=SC2046
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" $(extra_options "$t") "$work/corpus" "${seed_dirs[@]}" \
    >"$work/log" 2>&1 &
  pids[$t]=$!
done

# The first column is as wide as the longest target's name.
width=6
for t in "${targets[@]}"; do
  [ ${#t} -le "$width" ] || width=${#t}
done
failed=0
printf '%-*s %-8s %14s %10s %10s\n' "$width" target result executions exec/s seconds
for t in "${targets[@]}"; do
  work="$out_dir/$t"
  result=ok
  if ! wait "${pids[$t]}"; then
    result=FINDING
    failed=1
  fi
  if compgen -G "$work/crash-*" >/dev/null || compgen -G "$work/leak-*" >/dev/null ||
     compgen -G "$work/timeout-*" >/dev/null || compgen -G "$work/oom-*" >/dev/null; then
    result=FINDING
    failed=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  printf '%-*s %-8s %14s %10s %10s\n' "$width" "$t" "$result" "${execs:-?}" "${rate:-?}" "$seconds"
done

if [ "$failed" -ne 0 ]; then
  for t in "${targets[@]}"; do
    work="$out_dir/$t"
    if grep -qE 'ERROR|==[0-9]+==|runtime error|differs|copy loop' "$work/log"; then
      printf '\n---- %s (%s/log)\n' "$t" "$work"
      grep -E -A 30 'ERROR|runtime error|differs|copy loop' "$work/log" | head -60
    fi
  done
  exit 1
fi
