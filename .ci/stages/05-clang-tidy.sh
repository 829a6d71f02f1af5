#!/usr/bin/env bash
# clang-tidy-14 with the committed .clang-tidy over every C and C++ source in
# git, tests, benchmarks, fuzz targets and consumer projects included, and
# once more as the Windows build compiles it for every source that build has.
# Any warning fails the stage, and so does a source that no compile database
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

# The Windows build's own database (mingw-w64, configured only), so that the
# _WIN32 branches and the code for runtimes other than glibc are checked too.
# clang reads it as a mingw target with the cross compiler's headers: its C++
# headers, clang's own builtin headers, then the mingw-w64 C headers.
windows="$build/windows"
cmake -S "$root" -B "$windows" -G Ninja --fresh --no-warn-unused-cli \
  --toolchain "$root/cmake/toolchains/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DSAMPLE_TOOLS_BUILD_TESTS=ON -DSAMPLE_TOOLS_BUILD_BENCH=ON \
  -DSAMPLE_TOOLS_GTEST_FROM_SOURCE=ON -DSAMPLE_TOOLS_WERROR=ON >/dev/null
# Without the flags that only gcc knows, which clang would refuse.
mkdir -p "$windows/clang"
python3 -c '
import json, shlex, sys
gcc_only = {"-fno-keep-inline-dllexport"}
entries = json.load(open(sys.argv[1]))
for e in entries:
    e["command"] = shlex.join(a for a in shlex.split(e["command"]) if a not in gcc_only)
json.dump(entries, open(sys.argv[2], "w"), indent=1)
' "$windows/compile_commands.json" "$windows/clang/compile_commands.json"
windows="$windows/clang"
mingw_dirs="$(echo | i686-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
  sed -n '/^#include <...> search starts here:/,/^End of search list./s/^ //p' | xargs realpath)"
tidy_resource="$(dirname "$(readlink -f "$(command -v clang-tidy-14)")")/../lib/clang"
mingw_args=(--extra-arg-before=--target=i686-w64-mingw32 --extra-arg=-nostdinc)
for dir in $(grep '/include/c++' <<<"$mingw_dirs") "$(ls -d "$tidy_resource"/*/include | head -n 1)" \
  $(grep -v '/lib/gcc/.*/include' <<<"$mingw_dirs"); do
  mingw_args+=("--extra-arg=-isystem$dir")
done
printf '%s\n' "${mingw_args[@]}" >"$build/windows-args.txt"

# Each tracked source with the first native database that compiles it, as
# "native<TAB>database<TAB>source", and again as "windows<TAB>..." when the
# Windows build compiles it; a source in no native database fails here.
plan="$build/tidy-plan.tsv"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.cxx' |
  python3 -c '
import json, os, sys
windows, dbs = sys.argv[1], sys.argv[2:]
def sources(db):
    with open(os.path.join(db, "compile_commands.json")) as f:
        return {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(f)}
compiled = [sources(db) for db in dbs]
on_windows = sources(windows)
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
        print("native\t" + db + "\t" + path)
    if path in on_windows:
        print("windows\t" + windows + "\t" + path)
sys.exit(1 if missing else 0)
' "$windows" "${databases[@]}" >"$plan"
echo "clang-tidy: $(grep -c '^native' "$plan") sources, $(grep -c '^windows' "$plan") of them" \
  "for Windows too, $jobs at a time"

logs="$build/tidy-logs"
rm -rf "$logs"
mkdir -p "$logs"
# One log per source, so that parallel runs do not interleave. A warning is an
# error (--warnings-as-errors), and the logs are searched for diagnostics too.
status=0
tr '\t' '\n' <"$plan" | tr '\n' '\0' |
  xargs -0 -n 3 -P "$jobs" bash -c '
    logs="$0" args_file="$1" kind="$2" db="$3" src="$4"
    extra=()
    [ "$kind" = windows ] && mapfile -t extra <"$args_file"
    log="$logs/$kind$(echo "$src" | tr / _).log"
    if clang-tidy-14 -p "$db" --quiet --warnings-as-errors="*" "${extra[@]}" "$src" >"$log" 2>&1; then
      echo "ok    $kind $src"
    else
      echo "FAIL  $kind $src"
      exit 1
    fi' "$logs" "$build/windows-args.txt" || status=$?
if grep -qE ': (warning|error):' "$logs"/*.log; then
  status=1
fi
if [ "$status" -ne 0 ]; then
  grep -hE -A 3 ': (warning|error):' "$logs"/*.log || cat "$logs"/*.log
  echo "clang-tidy: failed (logs in $logs)" >&2
  exit 1
fi
echo "clang-tidy: clean"
