#!/usr/bin/env bash
# Builds the two sides of an interleaved comparison from two commits: exports
# each commit's tree (git archive: no checkout, no worktree, nothing in the
# repository changes) into build/ab/<commit>, builds its bench preset there,
# and prints the bench/ab.py and compare.py commands that compare them.
#
# Usage: bench/ab_build.sh A_COMMIT B_COMMIT [PRESET]
#   PRESET: bench (x86-64, the default), bench-x86 or bench-windows-x86.
# Any commit name git knows works (main, HEAD~1, a branch, a hash); "WORKTREE"
# takes this tree as it is on disk, uncommitted changes included.
#
# It builds heap_driver and, on Linux, heap_bench only, and says how long
# that took (bench/README.md gives a figure). A second call with the same
# commits rebuilds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n 's/^# \{0,1\}//; /^Usage:/,/^$/p' "$0" >&2
  exit 2
fi
preset="${3:-bench}"
case "$preset" in
  bench | bench-x86) targets=(heap_driver heap_bench) ;;
  bench-windows-x86) targets=(heap_driver) ;;
  *)
    echo "$0: unknown preset $preset" >&2
    exit 2
    ;;
esac

# Exports one side and builds it; prints its build directory.
side() {
  local rev="$1" dir
  if [ "$rev" = WORKTREE ]; then
    dir="$root/build/ab/worktree"
    mkdir -p "$dir"
    # The tracked and new files as they are now; builds stay incremental.
    mkdir -p "$dir/src"
    git ls-files -z --cached --others --exclude-standard |
      xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
      tar --null -T - -cf - | tar -xf - -C "$dir/src"
  else
    local sha
    sha="$(git rev-parse --verify --short=12 "$rev^{commit}")"
    dir="$root/build/ab/$sha"
    if [ ! -d "$dir/src" ]; then
      mkdir -p "$dir/src.tmp"
      git archive "$sha" | tar -x -C "$dir/src.tmp"
      mv "$dir/src.tmp" "$dir/src"
    fi
  fi
  (
    cd "$dir/src"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target "${targets[@]}" >&2
  )
  echo "$dir/src/build/$preset"
}

start=$SECONDS
a="$(side "$1")"
b="$(side "$2")"
echo "built in $((SECONDS - start)) s: A = $1 in $a, B = $2 in $b" >&2

if [ "$preset" = bench-windows-x86 ]; then
  echo "bench/ab.py --runs 10 --wine $a/wine $a/bench/heap_driver.exe $b/bench/heap_driver.exe"
else
  echo "bench/ab.py --runs 10 $a/bench/heap_driver $b/bench/heap_driver"
  echo "/usr/bin/python3 /usr/share/benchmark/compare.py benchmarks $a/bench/heap_bench $b/bench/heap_bench" \
    "--benchmark_repetitions=10"
fi
