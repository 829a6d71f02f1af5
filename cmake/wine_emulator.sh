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

exec wine "$@"
