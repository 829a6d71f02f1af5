#!/usr/bin/env bash
# The commands that the documentation gives must work. Every preset named in a
# tracked Markdown file (README.md first) by `cmake --workflow --preset NAME`,
# `cmake --preset NAME`, `cmake --build --preset NAME` or `ctest --preset NAME`
# must exist, and every such workflow that no other CI step runs is run here
# from a fresh configure, so that a stale row or example fails.
set -euo pipefail
self="$(realpath "$0")"
cd "$(dirname "$0")/../.."

tracked="$(git ls-files '*.md')"
docs=(README.md)
while IFS= read -r f; do
  [ "$f" = README.md ] || docs+=("$f")
done <<<"$tracked"

# Names listed by `cmake --list-presets=KIND`.
listed() {
  cmake --list-presets="$1" | sed -n 's/^  "\([^"]*\)".*/\1/p'
}
# Preset names given after PATTERN in FILE..., one per line, sorted; a name in
# capitals only (NAME) is a placeholder. No match is no name, not a failure.
names_after() {
  local pattern="$1"
  shift
  { grep -ohE -- "$pattern +[A-Za-z0-9_.-]+" "$@" || [ $? -eq 1 ]; } |
    awk '$NF !~ /^[A-Z_]+$/ { print $NF }' | sort -u
}
named() {
  names_after "$1" "${docs[@]}"
}

failed=0
check() {  # KIND PATTERN
  local have names name
  have="$(listed "$1")"
  names="$(named "$2")"
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if grep -qxF -- "$name" <<<"$have"; then
      echo "$1 preset $name: exists"
    else
      echo "$1 preset $name: named in the documentation but not defined" >&2
      failed=1
    fi
  done <<<"$names"
}
check workflow 'cmake --workflow --preset'
check configure 'cmake --preset'
check build 'cmake --build --preset'
check test 'ctest --preset'

workflows="$(named 'cmake --workflow --preset')"
if [ -z "$workflows" ]; then
  echo "no \`cmake --workflow --preset NAME\` found in ${docs[*]}" >&2
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1

# Workflows that .ci/run or another stage runs already, directly or through
# .ci/workflow.
others=()
for f in .ci/run .ci/stages/*.sh; do
  [ "$(realpath "$f")" = "$self" ] || others+=("$f")
done
run_elsewhere="$({
  names_after 'cmake --workflow --preset' "${others[@]}"
  names_after '\.ci/workflow' "${others[@]}"
} | sort -u)"

while IFS= read -r name; do
  if grep -qxF -- "$name" <<<"$run_elsewhere"; then
    echo "workflow $name: run by another CI step"
    continue
  fi
  echo "---- workflow $name"
  .ci/workflow "$name"
done <<<"$workflows"
