#!/usr/bin/env bash
# The performance figures that the documents quote must be those of the
# committed tables, to the digit shown: bench/figures.py makes README.md's and
# bench/README.md's blocks from bench/results/table.txt and
# docs/node_queue_performance.md's from bench/results/costs.txt, and --check
# fails, with the difference, when a file's block is not what its table gives
# (a table published without its figures, or figures edited by hand). The
# check is then tried on a copy of the five files, one case a line below:
# unchanged it passes; with one figure of a document or one cell of a table
# changed it fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

python3 bench/figures.py --check

files=(README.md bench/README.md docs/node_queue_performance.md bench/results/table.txt
  bench/results/costs.txt)
copy=build/doc-figures
while read -r file change; do
  rm -rf "$copy"
  for f in "${files[@]}"; do
    mkdir -p "$copy/$(dirname "$f")"
    cp "$f" "$copy/$f"
  done
  want=0
  if [ "$file" != none ]; then
    sed -i "$change" "$copy/$file"
    cmp -s "$file" "$copy/$file" && { echo "doc figures: '$change' changed nothing in $file" >&2; exit 1; }
    want=1
  fi
  got=0
  python3 bench/figures.py --check --tree "$copy" >/dev/null 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "doc figures: with $file changed by '$change', --check gave status $got, wanted $want" >&2
    exit 1
  fi
done <<'CASES'
none -
README.md /<!-- figures: readme -->/,/<!-- figures: end -->/ s/| \([0-9]\)\.\([0-9]\)\([0-9]\) \[/| \1.\2\3\3 [/
bench/results/table.txt /^push_pop_random\/16384 / s/ \([0-9]\)\.\([0-9][0-9]\) \[/ 9.99 [/
docs/node_queue_performance.md /<!-- figures: costs -->/,/<!-- figures: end -->/ s/ 378\.02 / 389.03 /
bench/results/costs.txt /^x86 .*hold_16keys\/131072 / s/ 378\.02 / 389.03 /
CASES
echo "doc figures: the documents quote bench/results/table.txt and costs.txt"
