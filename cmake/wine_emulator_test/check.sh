#!/bin/sh
# Runs wine_probe.exe through wine_emulator.sh in every way it can end and
# checks the status that the wrapper returns: only a SIGSEGV after a complete
# report in which every case passed counts as passed, and only that one is
# logged as a crash at exit.
#
#   check.sh WINE_EMULATOR STATE_DIR WINE_PROBE_EXE
set -u
emulator="$1"
state="$2"
probe="$3"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
SAMPLE_TOOLS_WINE_EXIT_LOG="$scratch/crashed_at_exit.log"
export SAMPLE_TOOLS_WINE_EXIT_LOG
failed=0

# check WHAT STATUS LOGGED SECONDS ARGUMENT...: the probe run with ARGUMENT...,
# killed after SECONDS, must end with STATUS, and be logged as a crash at exit
# (LOGGED yes) or not (no).
check() {
  what="$1" expected="$2" logged="$3" seconds="$4"
  shift 4
  : >"$SAMPLE_TOOLS_WINE_EXIT_LOG"
  timeout -s KILL "$seconds" "$emulator" "$state" "$probe" "$@" >"$scratch/out" 2>&1
  status=$?
  problem=""
  [ "$status" -eq "$expected" ] || problem="status $status, expected $expected"
  if [ "$logged" = yes ]; then
    grep -q "crashed in Wine at exit after all cases passed" "$scratch/out" ||
      problem="$problem; no message of a crash at exit"
    [ "$(cat "$SAMPLE_TOOLS_WINE_EXIT_LOG")" = "$probe $*" ] ||
      problem="$problem; the log does not name the program and its arguments"
  elif [ -s "$SAMPLE_TOOLS_WINE_EXIT_LOG" ] || grep -q "crashed in Wine at exit" "$scratch/out"; then
    problem="$problem; taken for a crash at exit"
  fi
  if [ -z "$problem" ]; then
    echo "ok: $what: status $status"
  else
    echo "FAILED: $what: ${problem#; }; its output:"
    sed 's/^/  | /' "$scratch/out"
    failed=1
  fi
}

check "a passed case" 0 no 120 --gtest_filter=Probe.Passes
check "a failed case" 1 no 120 --gtest_filter=Probe.Fails
check "a crash in a case" 139 no 120 --gtest_filter=Probe.CrashesInCase
check "a hang in a case" 137 no 10 --gtest_filter=Probe.Hangs
check "SIGSEGV after a report of passed cases" 0 yes 120 --gtest_filter=Probe.Passes \
  --at-exit=sigsegv
check "SIGSEGV after a report with a failed case" 139 no 120 \
  --gtest_filter=Probe.Passes:Probe.Fails --at-exit=sigsegv
check "SIGSEGV after a report with a skipped case" 139 no 120 \
  --gtest_filter=Probe.Passes:Probe.Skips --at-exit=sigsegv
check "SIGSEGV after a report of no case" 139 no 120 --gtest_filter=None.Matches \
  --at-exit=sigsegv
check "a page fault of the program after a report of passed cases" 5 no 120 \
  --gtest_filter=Probe.Passes --at-exit=fault
# As CTest runs them, many at once: Wine's debugger, when it was started on
# the fault, now and then ended such a program with status 0.
for i in 1 2 3 4 5 6 7 8 9 10; do
  (timeout -s KILL 120 "$emulator" "$state" "$probe" --gtest_filter=Probe.Passes --at-exit=fault \
    >"$scratch/fault$i.out" 2>&1
  echo $? >"$scratch/fault$i.status") &
done
wait
statuses="$(cat "$scratch"/fault*.status | tr '\n' ' ')"
if [ "$statuses" = "5 5 5 5 5 5 5 5 5 5 " ]; then
  echo "ok: ten page faults after passed reports at once: status 5 each"
else
  echo "FAILED: ten page faults after passed reports at once: statuses $statuses, expected 5 each"
  failed=1
fi
check "status 139 without a signal after a report of passed cases" 139 no 120 \
  --gtest_filter=Probe.Passes --at-exit=status139
check "a hang after a report of passed cases" 137 no 10 --gtest_filter=Probe.Passes \
  --at-exit=hang
# A report that the caller asked for is the caller's: the wrapper reads none.
GTEST_OUTPUT="xml:$(printf '%s' "Z:$scratch/own.xml" | tr / '\\')"
export GTEST_OUTPUT
check "SIGSEGV after passed cases, with the caller's GTEST_OUTPUT" 139 no 120 \
  --gtest_filter=Probe.Passes --at-exit=sigsegv
unset GTEST_OUTPUT

exit "$failed"
