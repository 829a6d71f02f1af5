#!/usr/bin/env bash
# The whole suite built as 32-bit x86 Windows console programs with mingw-w64
# and run under Wine. A missing cross compiler or Wine fails this stage; it is
# never skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=0
for tool in i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump \
  wine wineserver flock file perl timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-x86: $tool not found" >&2
    missing=1
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "windows-x86: install g++-mingw-w64-i686-posix and, after dpkg --add-architecture" \
    "i386, wine wine32:i386" >&2
  exit 1
fi

# No test may start GoogleTest's thread-local watcher thread: Wine 8.0 (i386)
# can end a process with SIGSEGV in NtTerminateProcess when a second thread
# is alive at exit under load. The macros below start it on their first use
# (so do a failure and GTEST_SKIP), so each case goes into its assertions'
# messages instead: in 150 runs each of nine short tests on three busy
# processors, 11 crashed so with the macros (1c53a18), 0 without (9280aeb;
# Fisher's exact test, one-sided, p = 0.0004).
watchers="$(git grep -n -E '\b(SCOPED_TRACE|(ASSERT|EXPECT)_NO_FATAL_FAILURE)\b' -- '*.cpp' '*.h' || true)"
if [ -n "$watchers" ]; then
  echo "windows-x86: these start GoogleTest's watcher thread on Windows; give the case to each" \
    "assertion's message instead:" >&2
  echo "$watchers" >&2
  exit 1
fi

# The Wine wrapper logs every test program that Wine ended with SIGSEGV after
# its report showed every case passed, which it counts as passed (see
# cmake/wine_emulator.sh); each is named here. Every other failure fails.
crashed=build/windows-x86/wine/crashed_at_exit.log
rm -f "$crashed"
status=0
.ci/workflow windows-x86 || status=$?
if [ -s "$crashed" ]; then
  echo "windows-x86: crashed in Wine at exit after all cases passed:"
  sed 's/^/  /' "$crashed"
fi
if [ "$status" -ne 0 ]; then
  exit "$status"
fi

exe=build/windows-x86/sample_echo/sample_echo.exe
kind="$(file -b "$exe")"
echo "$exe: $kind"
case "$kind" in
  "PE32 executable (console) Intel 80386"*) ;;
  *)
    echo "windows-x86: $exe is not a 32-bit x86 console program" >&2
    exit 1
    ;;
esac

# Exactly the DLLs that the program is documented to need, and no other:
# kernel32 and the C runtime, msvcrt (names compared without regard to case).
dlls="$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu)"
echo "$exe imports: $(echo $dlls)"
expected="$(printf 'kernel32.dll\nmsvcrt.dll')"
if [ "$(echo "$dlls" | tr '[:upper:]' '[:lower:]' | sort -u)" != "$expected" ]; then
  echo "windows-x86: $exe must import exactly KERNEL32.dll and msvcrt.dll; it imports:" \
    "$(echo $dlls)" >&2
  exit 1
fi
