#!/usr/bin/env bash
# bench/run --publish on a clean clone of this repository's HEAD, as the
# figures are published: the table and the plot in bench/results must both
# carry the run's header, naming the commit and saying "(with changes)"
# exactly when tracked files differed from it as the run began, and the run
# must change nothing tracked but bench/results. Run twice: on the clean
# clone, then with a tracked file changed. Quick settings (--quick, allowed
# with --publish by BENCH_PUBLISH_QUICK=1): what is checked is where the
# figures go and what their header says, not the figures. Uncommitted
# changes of this tree are not in the clone: commit them to test them.
set -euo pipefail
cd "$(dirname "$0")/../.."

clone="$PWD/build/bench/publish-test"
rm -rf "$clone"
git clone -q "$PWD" "$clone"
commit="$(git -C "$clone" rev-parse --short HEAD)"

# publish SUFFIX OTHER_CHANGES: runs the clone's --publish; its header must end the
# commit with SUFFIX, and `git status` list OTHER_CHANGES besides bench/results.
publish() {
  local suffix="$1" results="$clone/bench/results" header changed
  if ! (cd "$clone" && BENCH_PUBLISH_QUICK=1 bench/run --quick --publish >/dev/null 2>"$clone.log"); then
    echo "bench/run --publish in $clone failed:" >&2
    tail -n 20 "$clone.log" >&2
    exit 1
  fi
  header="$(head -n 1 "$results/table.txt")"
  case "$header" in
    "bench/run at $commit$suffix, "*UTC*", timed on processor "*) ;;
    *)
      echo "$results/table.txt: header '$header', wanted 'bench/run at $commit$suffix, <date>, <machine>, ...'" >&2
      exit 1
      ;;
  esac
  if ! grep -qF "$header" "$results/heap.svg"; then
    echo "$results/heap.svg: the table's header '$header' is not on the plot" >&2
    exit 1
  fi
  changed="$(git -C "$clone" status --porcelain --untracked-files=all | grep -v ' bench/results/' || true)"
  if [ "$changed" != "$2" ]; then
    echo "bench/run --publish changed more than bench/results in $clone:" >&2
    echo "$changed" >&2
    exit 1
  fi
}

publish "" ""
echo "bench publish: a clean clone's header: $(head -n 1 "$clone/bench/results/table.txt")"

git -C "$clone" checkout -q -- bench/results
echo "a change" >>"$clone/README.md"
publish " (with changes)" " M README.md"
echo "bench publish: with README.md changed: $(head -n 1 "$clone/bench/results/table.txt")"
