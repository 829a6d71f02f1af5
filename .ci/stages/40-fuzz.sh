#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for about a minute from its
# committed seeds; any finding fails the stage and leaves its input under
# build/fuzz/fuzz-runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."

.ci/workflow fuzz
rm -rf build/fuzz/fuzz-runs
fuzz/run_fuzz.sh -t "${FUZZ_SECONDS:-60}"
