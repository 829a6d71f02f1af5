#!/usr/bin/env bash
# The commands that the documentation gives must work. In every tracked
# Markdown file (README.md first), each preset that a command names
# (`cmake --workflow --preset NAME`, `cmake --preset NAME`,
# `cmake --build --preset NAME`, `ctest --preset NAME`, `.ci/workflow NAME`)
# must exist, and so must each path of the repository that a code block or
# code span names (scripts, sources, seed directories), and each relative
# link and #anchor must resolve. Every documented
# workflow that no other CI step runs is then run here from a fresh configure,
# so that a stale row or example fails. The paths under build/<preset>/ that
# the documentation names are checked by the last stage, once every workflow
# has run.
set -euo pipefail
self="$(realpath "$0")"
cd "$(dirname "$0")/../.."

tracked="$(git ls-files '*.md')"
docs=(README.md)
while IFS= read -r f; do
  [ "$f" = README.md ] || docs+=("$f")
done <<<"$tracked"

workflows="$(python3 .ci/doc_check.py sources "${docs[@]}")"

# The link check must fail on a link to a missing file and on one to a
# missing heading, and pass on good ones, one case a line: FILE_LINK WANT.
scratch=build/doc-links
while read -r link want; do
  rm -rf "$scratch"
  mkdir -p "$scratch"
  printf '# A note\n\nSee [this](%s) and [here](#a-note).\n' "$link" >"$scratch/note.md"
  got=0
  python3 .ci/doc_check.py sources README.md "$scratch/note.md" >/dev/null 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "doc links: a link to $link gave status $got, wanted $want" >&2
    exit 1
  fi
done <<'CASES'
../../README.md#the-two-commands 0
../../README.md#no-such-heading 1
../../no-such-file.md 1
#no-such-heading 1
CASES

# Workflows that .ci/run or another stage runs already, directly or through
# .ci/workflow.
others=()
for f in .ci/run .ci/stages/*.sh; do
  [ "$(realpath "$f")" = "$self" ] || others+=("$f")
done
run_elsewhere="$(grep -ohE -- '(cmake --workflow --preset|\.ci/workflow) +[A-Za-z0-9_.-]+' \
  "${others[@]}" | awk '{ print $NF }' | sort -u)"

while IFS= read -r name; do
  if grep -qxF -- "$name" <<<"$run_elsewhere"; then
    echo "workflow $name: run by another CI step"
    continue
  fi
  echo "---- workflow $name"
  .ci/workflow "$name"
done <<<"$workflows"
