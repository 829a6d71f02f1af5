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

cmake --workflow --preset windows-x86 --fresh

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

# Only DLLs that every Windows system has: kernel32 and the C runtime.
dlls="$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')"
echo "$exe imports: $(echo $dlls)"
others="$(echo "$dlls" | grep -viE '^(kernel32|msvcrt|ntdll|user32|advapi32)\.dll$' || true)"
if [ -z "$dlls" ] || [ -n "$others" ]; then
  echo "windows-x86: $exe needs DLLs beyond the system's: $others" >&2
  exit 1
fi
