#!/usr/bin/env bash
# The whole test suite, built with clang under AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer; any report fails its test.
set -euo pipefail
cd "$(dirname "$0")/../.."

.ci/workflow sanitize
