#!/usr/bin/env bash
# The whole suite built as 32-bit x86 Windows console programs with mingw-w64
# and run under Wine. A missing cross compiler or Wine fails this stage; it is
# never skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=0
for tool in i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump \
  wine wineserver flock file; do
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

.ci/workflow windows-x86

# Under Wine a failed test runs once more (the test preset's repeat): Wine has
# been seen to crash a test program at its exit after every case had passed.
# A test that fails twice fails the stage; one that needed the second run is
# named here, so that a flaky test of ours still shows.
rerun="$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 } /^Test Failed\.$/ { print name }' \
  build/windows-x86/Testing/Temporary/LastTest.log | sort -u)"
if [ -n "$rerun" ]; then
  echo "windows-x86: passed only on a second run under Wine:" $rerun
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
