#!/usr/bin/env bash
# The performance figures that README.md and bench/README.md quote must be
# those of the committed table, bench/results/table.txt, to the digit shown:
# bench/figures.py makes both blocks from the table, and --check fails, with
# the difference, when a file's block is not what the table gives (a table
# published without its figures, or figures edited by hand). The check is
# then tried on a copy of the three files: unchanged it passes; with one
# figure of README.md or one cell of the table changed it fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

python3 bench/figures.py --check

copy=build/doc-figures
while read -r file change; do
  rm -rf "$copy"
  mkdir -p "$copy/bench/results"
  cp README.md "$copy/"
  cp bench/README.md "$copy/bench/"
  cp bench/results/table.txt "$copy/bench/results/"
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
CASES
echo "doc figures: README.md and bench/README.md quote bench/results/table.txt"
