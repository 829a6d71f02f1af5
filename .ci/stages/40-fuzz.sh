#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for about a minute from its
# committed seeds; any finding fails the stage and leaves its input under
# build/fuzz/fuzz-runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."

.ci/workflow fuzz
rm -rf build/fuzz/fuzz-runs
fuzz/run_fuzz.sh -t "${FUZZ_SECONDS:-60}"

# fuzz/run_fuzz.sh keeps what an earlier run found: a stand-in target that
# reports a finding on every run is run twice; both runs must fail, and the
# first run's input must still be there, moved aside, after the second.
check=build/fuzz/run-fuzz-check
rm -rf "$check"
mkdir -p "$check/fuzz"
cat >"$check/fuzz/finding_fuzz" <<'STUB'
#!/bin/sh
for a in "$@"; do
  case "$a" in -artifact_prefix=*) prefix="${a#-artifact_prefix=}" ;; esac
done
printf 'input' >"${prefix}crash-$$"
echo "==$$== ERROR: a finding of the stand-in target"
exit 1
STUB
chmod +x "$check/fuzz/finding_fuzz"
for run in 1 2; do
  if fuzz/run_fuzz.sh -t 1 -b "$check" >"$check/run$run.txt" 2>&1; then
    echo "fuzz/run_fuzz.sh passed run $run of a target with a finding:" >&2
    cat "$check/run$run.txt" >&2
    exit 1
  fi
done
work="$check/fuzz-runs/finding_fuzz"
if [ "$(find "$work" -name 'crash-*' | wc -l)" -ne 2 ] ||
  ! compgen -G "$work/earlier-*/crash-*" >/dev/null ||
  ! grep -q "finding_fuzz: kept 1 finding(s) of an earlier run in $work/earlier-" "$check/run2.txt"; then
  echo "fuzz/run_fuzz.sh lost or did not report the first run's finding:" >&2
  find "$work" >&2
  cat "$check/run2.txt" >&2
  exit 1
fi
echo "fuzz/run_fuzz.sh: a second run kept the first run's finding"
