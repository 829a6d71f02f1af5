#!/usr/bin/env bash
# The shared library's ABI against the committed baseline: any removed,
# added or changed symbol or public type fails, with the way to refresh the
# baseline for a change meant and versioned as such
# (node_queue/abi/check_abi.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
node_queue/abi/check_abi.sh
