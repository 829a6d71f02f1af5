#!/bin/sh
# Runs a Windows program of a cross build under Wine and returns its exit
# status. CMake uses it as CMAKE_CROSSCOMPILING_EMULATOR.
#
#   wine_emulator.sh STATE_DIR PROGRAM [ARGUMENT...]
#   wine_emulator.sh STATE_DIR --start
#
# STATE_DIR (inside the build tree) holds a private Wine prefix, prefix/, and
# drive_d/, the directory that the prefix shows as drive D:. Nothing outside
# STATE_DIR is touched, so the real home directory's Wine setup is never used.
#
# The first program that Wine runs in a prefix, or after its server stopped,
# starts background processes that inherit that program's standard streams; a
# caller reading the program's output through a pipe then waits seconds for
# end of file, or hangs. So before any program runs, the server is started
# here, kept for a while after its last client, and a first program runs with
# its streams on /dev/null. --start does only that, and checks drive D:; it is
# the tests' setup fixture.
#
# The status is the program's, with one exception. Wine 8.0 (i386) can end a
# process that has a second thread with SIGSEGV at its exit, after the
# program itself has finished. So a GoogleTest program's XML report goes to a
# file of its own here (unless the caller set GTEST_OUTPUT), and a run that
# ended by SIGSEGV after that report was complete, listing every case run and
# passed, counts as passed: the script says so on the error stream and
# appends the program and its arguments to STATE_DIR/crashed_at_exit.log
# (or to $SAMPLE_TOOLS_WINE_EXIT_LOG). Any other end is passed on as it is: a
# failed case, any other status or signal, a SIGSEGV before the report.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 STATE_DIR PROGRAM [ARGUMENT...] | STATE_DIR --start" >&2
  exit 2
fi
mkdir -p "$1"
state="$(cd "$1" && pwd -P)" # Wine wants an absolute prefix
shift

export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers and no desktop menu entries; no windows either.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# Tells the tests that drive D: is this prefix's scratch directory, so they may
# create and delete files there.
export SAMPLE_TOOLS_SCRATCH_DRIVE_D=1

command -v wine >/dev/null 2>&1 || {
  echo "$0: wine not found (Debian: dpkg --add-architecture i386; apt-get install wine wine32:i386)" >&2
  exit 127
}
command -v perl >/dev/null 2>&1 || {
  echo "$0: perl not found (Debian: perl-base)" >&2
  exit 127
}

mkdir -p "$WINEPREFIX" "$state/drive_d"

# One caller at a time sets the prefix up. The lock is passed on to no
# process, least of all to the server, which outlives this script.
exec 9>"$state/lock"
flock 9
# Status 0: this call started the server; 2: one was running already.
server=0
wineserver -p30 </dev/null >/dev/null 2>&1 9>&- || server=$?
if [ "$server" -eq 0 ]; then
  # Creates the prefix on its first run.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
  # An unhandled exception starts Wine's debugger, which under load now and
  # then ends the program with status 0 instead of the exception's (3 of 30
  # page faults after a passed report, ten programs at a time). A debugger
  # that cannot be started leaves the status to the exception: 5 for a page
  # fault (Wine still prints its one line on the fault). Set at every server
  # start, so that a prefix made before this, or one whose registry was not
  # saved, has it too.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /t REG_SZ /d no_debugger /f </dev/null >/dev/null 2>&1 9>&-
fi
if [ "$(readlink "$WINEPREFIX/dosdevices/d:" || true)" != "$state/drive_d" ]; then
  ln -sfn "$state/drive_d" "$WINEPREFIX/dosdevices/d:"
fi
exec 9>&-

if [ "$1" = "--start" ]; then
  if ! wine cmd.exe /c "if exist D:\\nul (exit 0) else (exit 1)" </dev/null >/dev/null 2>&1; then
    echo "$0: drive D: of $WINEPREFIX does not show $state/drive_d" >&2
    exit 1
  fi
  echo "Wine server running for $WINEPREFIX; drive D: is $state/drive_d"
  exit 0
fi

# Wine shows / as drive Z:, so the report is written inside STATE_DIR.
report=""
if [ -z "${GTEST_OUTPUT+set}" ] && [ "$(readlink "$WINEPREFIX/dosdevices/z:" || true)" = / ]; then
  report="$(mktemp "$state/report.XXXXXX")"
  GTEST_OUTPUT="xml:Z:$(printf '%s' "$report" | tr / '\\')"
  export GTEST_OUTPUT
fi

# perl tells a death by a signal from an exit status, which a shell cannot.
end="$(mktemp "$state/end.XXXXXX")"
perl -e 'my $r = system { $ARGV[1] } @ARGV[1 .. $#ARGV];
  open(my $f, ">", $ARGV[0]) or die "$ARGV[0]: $!";
  print $f ($r == -1 ? "exit 127" : ($r & 127) ? "signal " . ($r & 127) : "exit " . ($r >> 8));' \
  "$end" wine "$@" || true
how="$(cat "$end")"
rm -f "$end"
case "$how" in
  "exit "*) status="${how#exit }" ;;
  "signal "*) status=$((128 + ${how#signal })) ;;
  *) status=1 ;;
esac

# Every case listed, run and passed, none failed or skipped, and the file
# ends where GoogleTest ends it. msvcrt writes it with CR LF.
passed_report() {
  [ -s "$1" ] || return 1
  tr -d '\r' <"$1" >"$1.lf"
  set -- "$1.lf"
  [ "$(sed -n '$p' "$1")" = "</testsuites>" ] || return 1
  root="$(grep -m1 '^<testsuites ' "$1")" || return 1
  tests="$(printf '%s\n' "$root" | sed -n 's/^<testsuites tests="\([0-9]*\)" failures="0" disabled="[0-9]*" errors="0" .*/\1/p')"
  [ -n "$tests" ] && [ "$tests" -gt 0 ] || return 1
  [ "$(grep -c '^ *<testcase ' "$1")" = "$tests" ] || return 1
  [ "$(grep -c '^ *<testcase .* status="run" result="completed" ' "$1")" = "$tests" ] || return 1
  ! grep -q '^ *<failure \|^ *<skipped ' "$1"
}

if [ "$how" = "signal 11" ] && [ -n "$report" ] && passed_report "$report"; then
  echo "$0: $1 crashed in Wine at exit after all cases passed (SIGSEGV after a complete" \
    "report of $tests passed); counted as passed" >&2
  echo "$*" >>"${SAMPLE_TOOLS_WINE_EXIT_LOG:-$state/crashed_at_exit.log}"
  status=0
fi
[ -z "$report" ] || rm -f "$report" "$report.lf"
exit "$status"
