#!/usr/bin/env bash
# memcheck of the real sample_echo, built without sanitizers, in a scratch
# working directory: the sample present, missing, a directory, standard
# output on a full device, and on a terminal (a pseudo-terminal from script(1)
# with output processing off, so that the bytes compare). Each run must give its exit status and output, with
# no memory error, no leak (still-reachable blocks included) and no file
# descriptor that the program opened left open at exit.
#
# Usage: .ci/stages/50-valgrind.sh [path/to/sample_echo]
#   Without an argument the valgrind preset builds the utility first. A path
#   that is missing or not a native program (a Windows .exe) fails at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

if [ $# -ge 1 ]; then
  exe="$(realpath -m -- "$1")"
else
  cmake --preset valgrind --fresh >/dev/null
  cmake --build --preset valgrind
  exe="$root/build/valgrind/sample_echo/sample_echo"
fi
# memcheck runs native programs only: say so rather than report every case
# as failing.
if [ ! -f "$exe" ]; then
  echo "memcheck: $exe: no such program (build it, or give the path of a built sample_echo)" >&2
  exit 1
fi
if [ "$(head -c 4 "$exe" | od -An -c | tr -d ' ')" != '177ELF' ] || [ ! -x "$exe" ]; then
  echo "memcheck: $exe: not a program this system runs ($(file -b "$exe"));" \
    "memcheck needs a native Linux build, not a Windows .exe" >&2
  exit 1
fi

scratch="$root/build/valgrind/scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
sample_rel="$(head -n 1 "$root/sample_echo/sample_path.txt")" # the built-in path

failures=0
fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# run_case NAME EXPECTED_STATUS STDOUT_TARGET [terminal]
# Runs the utility under memcheck in $scratch/NAME/cwd with every descriptor
# above 2 closed first, so that whatever is open at exit was opened by the
# program (or by valgrind, which marks it as inherited). With "terminal" its
# standard output is a pseudo-terminal, whose output lands in STDOUT_TARGET.
run_case() {
  case_name="$1"
  local expected_status="$2" stdout_target="$3" terminal="${4:-}"
  local dir="$scratch/$case_name"
  local log="$dir/memcheck.log"
  local status=0
  local memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
    --show-leak-kinds=all --errors-for-leak-kinds=all --track-fds=yes --log-file="$log" "$exe")
  (
    cd "$dir/cwd"
    for fd in /proc/self/fd/*; do
      n="${fd##*/}"
      if [ "$n" -gt 2 ]; then eval "exec $n>&-" 2>/dev/null || true; fi
    done
    if [ -n "$terminal" ]; then
      exec script -qefc "stty -opost; exec $(printf '%q ' "${memcheck[@]}") </dev/null 2>$(printf '%q' "$dir/stderr")" \
        /dev/null </dev/null >"$stdout_target"
    fi
    exec "${memcheck[@]}" </dev/null >"$stdout_target" 2>"$dir/stderr"
  ) || status=$?

  if ! grep -q "ERROR SUMMARY:" "$log" 2>/dev/null; then
    fail "memcheck did not run the program (status $status): $(head -c 300 "$log" 2>/dev/null)"
    return
  fi
  if [ "$status" -eq 99 ]; then
    fail "memcheck reported errors"
  elif [ "$status" -ne "$expected_status" ]; then
    fail "exit status $status, expected $expected_status"
  fi
  grep -q "ERROR SUMMARY: 0 errors" "$log" || fail "memcheck errors"
  grep -q "All heap blocks were freed -- no leaks are possible" "$log" ||
    fail "memory still allocated at exit"
  # A descriptor block that valgrind does not mark as inherited was opened by
  # the program and never closed.
  local leaked
  leaked=$(awk '
    /Open (file|AF_UNIX socket) descriptor/ { if (fd != "" && !inherited) print fd; fd = $0; inherited = 0; next }
    /<inherited from parent>/ { inherited = 1 }
    END { if (fd != "" && !inherited) print fd }' "$log")
  [ -z "$leaked" ] || fail "descriptors left open: $leaked"
  [ -s "$dir/stderr" ] && fail "the error stream was written: $(head -c 200 "$dir/stderr")"
  # valgrind counts its own log among the open descriptors ("4 open (3 std)"):
  # it is the inherited one, not a leak. Say what each open one is.
  awk -v name="$case_name" -v log_file="$log" '
    function close_fd() {
      if (fd == "") return
      split(fd, f, ": ")
      if (inherited_fd) {
        what = (f[2] == log_file) ? "valgrind'"'"'s own log" : f[2]
        inherited = inherited (inherited ? ", " : "") "fd " f[1] " " what
      } else {
        opened++
      }
      fd = ""
    }
    /FILE DESCRIPTORS:/ { sub(/.*FILE DESCRIPTORS: /, ""); sub(/ at exit\.$/, ""); total = $0 }
    /Open (file|AF_UNIX socket) descriptor/ { close_fd(); sub(/.*descriptor /, ""); fd = $0; inherited_fd = 0 }
    /<inherited from parent>/ { inherited_fd = 1 }
    /ERROR SUMMARY:/ { close_fd(); sub(/.*ERROR SUMMARY: /, ""); errors = $0 }
    END {
      close_fd()
      print "[" name "]  descriptors at exit: " total "; inherited: " (inherited ? inherited : "none") \
        "; left open by the program: " (opened + 0)
      print "[" name "]  errors: " errors
    }' "$log"
}

new_case() {
  mkdir -p "$scratch/$1/cwd"
}

# 1. The sample present: the output is the file, status 0.
new_case present
sample="$scratch/present/cwd/$sample_rel"
mkdir -p "$(dirname "$sample")"
{
  cat sample_echo/sample/sample.txt
  head -c 5000 /dev/zero | tr '\0' 'x'
  printf '\n%%s %%n\0 after a zero byte, no final line feed'
} >"$sample"
cp "$sample" "$scratch/present/original"
run_case present 0 "$scratch/present/stdout"
cmp -s "$scratch/present/stdout" "$scratch/present/original" || fail "output differs from the sample"
cmp -s "$sample" "$scratch/present/original" || fail "the sample was changed"

# 2. The sample missing (its directory exists): only the message, status 1,
# nothing created.
new_case missing
mkdir -p "$scratch/missing/cwd/$(dirname "$sample_rel")"
before=$(cd "$scratch/missing/cwd" && find . | sort)
run_case missing 1 "$scratch/missing/stdout"
[ "$(cat "$scratch/missing/stdout")" = "error opening file" ] || fail "wrong output"
[ "$(cd "$scratch/missing/cwd" && find . | sort)" = "$before" ] || fail "the run created files"

# 3. The sample path is a directory: the read fails, status 1.
new_case directory
mkdir -p "$scratch/directory/cwd/$sample_rel"
run_case directory 1 "$scratch/directory/stdout"
[ "$(cat "$scratch/directory/stdout")" = "error reading file" ] || fail "wrong output"

# 4. Standard output on a full device: status 1, the sample unchanged.
new_case dev_full
sample="$scratch/dev_full/cwd/$sample_rel"
mkdir -p "$(dirname "$sample")"
cp sample_echo/sample/sample.txt "$sample"
run_case dev_full 1 /dev/full
cmp -s "$sample" sample_echo/sample/sample.txt || fail "the sample was changed"

# 5. Standard output on a terminal, which is line buffered: hundreds of lines
# of 300 to 800 characters, so that every line is written in several pieces.
new_case terminal
sample="$scratch/terminal/cwd/$sample_rel"
mkdir -p "$(dirname "$sample")"
awk 'BEGIN { srand(5); for (i = 0; i < 400; i++) { n = 300 + int(rand() * 501); s = ""
  for (j = 0; j < n; j++) s = s sprintf("%c", 97 + int(rand() * 26)); print s } }' >"$sample"
run_case terminal 0 "$scratch/terminal/stdout" terminal
cmp -s "$scratch/terminal/stdout" "$sample" || fail "the terminal shows something else than the sample"

if [ "$failures" -ne 0 ]; then
  echo "memcheck: $failures failure(s); logs under $scratch"
  exit 1
fi
echo "memcheck: all cases clean"
