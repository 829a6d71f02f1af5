#!/usr/bin/env bash
# Keeps the benchmarks from rotting: builds them (x86-64 and -m32) and runs
# every one of them briefly through bench/run --quick, which also checks that
# sample_echo, cat and the fgets loop give identical output. Timings from a
# CI machine mean nothing, so nothing here asserts on them.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The 32-bit benchmark build needs Debian's i386 libbenchmark.
if ! dpkg -s libbenchmark-dev:i386 >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    libbenchmark-dev:i386
fi
bench/run --quick
test -s build/bench/quick/table.txt
test -s build/bench/quick/heap.svg
