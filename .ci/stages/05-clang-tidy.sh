#!/usr/bin/env bash
# clang-tidy-14 with the committed .clang-tidy over every C and C++ source in
# git, tests, benchmarks, fuzz targets and consumer projects included. Any
# warning fails the stage, and so does a source that no compile database
# covers, so that a new file cannot go unchecked.
#
# The tidy preset only configures (clang, tests, benchmarks and fuzz targets
# on): its compile_commands.json is all clang-tidy needs. Each consumer project
# under */consumers/ is configured on its own for its database; the
# find_package one finds node_queue installed from the tidy tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
build="$root/build/tidy"
jobs="${TIDY_JOBS:-$(nproc)}"

cmake --preset tidy --fresh >/dev/null
cmake --build --preset tidy --target node_queue >/dev/null
cmake --install "$build" --component node_queue --prefix "$build/prefix" >/dev/null

databases=("$build")
consumers="$(git ls-files '*/consumers/*/CMakeLists.txt')"
while IFS= read -r list; do
  [ -n "$list" ] || continue
  dir="$(dirname "$list")"
  out="$build/consumers/$(basename "$dir")"
  cmake -S "$dir" -B "$out" -G Ninja --fresh --no-warn-unused-cli \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DSAMPLE_TOOLS_ROOT="$root" -DCMAKE_PREFIX_PATH="$build/prefix" >/dev/null
  databases+=("$out")
done <<<"$consumers"

# Each tracked source with the first database that compiles it, as
# "database<TAB>source"; a source in none of them fails here.
plan="$build/tidy-plan.tsv"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.cxx' |
  python3 -c '
import json, os, sys
dbs = sys.argv[1:]
compiled = []
for db in dbs:
    with open(os.path.join(db, "compile_commands.json")) as f:
        compiled.append({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(f)})
missing = 0
for src in sys.stdin.read().split("\0"):
    if not src:
        continue
    path = os.path.realpath(src)
    db = next((d for d, files in zip(dbs, compiled) if path in files), None)
    if db is None:
        print("clang-tidy: no compile database covers " + src, file=sys.stderr)
        missing += 1
    else:
        print(db + "\t" + path)
sys.exit(1 if missing else 0)
' "${databases[@]}" >"$plan"
echo "clang-tidy: $(wc -l <"$plan") sources, $jobs at a time"

logs="$build/tidy-logs"
rm -rf "$logs"
mkdir -p "$logs"
# One log per source, so that parallel runs do not interleave. A warning is an
# error (--warnings-as-errors), and the logs are searched for diagnostics too.
status=0
tr '\t' '\n' <"$plan" | tr '\n' '\0' |
  xargs -0 -n 2 -P "$jobs" sh -c '
    log="$0/$(echo "$2" | tr / _).log"
    if clang-tidy-14 -p "$1" --quiet --warnings-as-errors="*" "$2" >"$log" 2>&1; then
      echo "ok    $2"
    else
      echo "FAIL  $2"
      exit 1
    fi' "$logs" || status=$?
if grep -qE ': (warning|error):' "$logs"/*.log; then
  status=1
fi
if [ "$status" -ne 0 ]; then
  grep -hE -A 3 ': (warning|error):' "$logs"/*.log || cat "$logs"/*.log
  echo "clang-tidy: failed (logs in $logs)" >&2
  exit 1
fi
echo "clang-tidy: clean"
