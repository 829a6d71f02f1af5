#!/usr/bin/env bash
# The last stage: every path under build/<preset>/ that a code block or code
# span of a tracked Markdown file names (a program, a Wine prefix, a table that
# a script leaves) must exist now that every workflow and stage has run, so
# that a renamed program or output fails CI. Each missing path is reported
# with the file and line that named it. Run on its own, it checks the build
# trees that earlier runs left.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -t docs < <(git ls-files '*.md')
python3 .ci/doc_check.py outputs "${docs[@]}"
