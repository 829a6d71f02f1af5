#!/usr/bin/env bash
# Keeps the benchmarks from rotting: builds them for x86-64, -m32 and Windows
# (run under Wine) and runs every one of them briefly through bench/run
# --quick, which fails if any build or run fails and also checks that
# sample_echo, cat and the fgets loop give identical output. Timings from a CI
# machine mean nothing, so nothing here asserts on them.
set -euo pipefail
cd "$(dirname "$0")/../.."

bench/run --quick
test -s build/bench/quick/table.txt
test -s build/bench/quick/heap.svg
