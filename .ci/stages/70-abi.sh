#!/usr/bin/env bash
# The shared library's ABI against the committed baseline of a released
# version (node_queue/abi/check_abi.sh): no change passes, additions need a
# minor rise, anything else a major one, and a baseline refreshed without the
# rise fails. Then each of those verdicts on scratch copies of the tree
# (node_queue/abi/check_abi_test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
node_queue/abi/check_abi.sh
node_queue/abi/check_abi_test.sh
