#!/usr/bin/env bash
# The whole suite built and run as 32-bit x86 Linux programs (-m32). A missing
# multilib toolchain fails this stage; it is never skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf '#include <cstdio>\nint main() { std::puts("ok"); }\n' >"$probe/probe.cpp"
if ! g++ -m32 -o "$probe/probe" "$probe/probe.cpp" || [ "$("$probe/probe")" != "ok" ]; then
  echo "linux-x86: g++ -m32 cannot build and run a program; install g++-multilib" >&2
  exit 1
fi

.ci/workflow linux-x86

exe=build/linux-x86/sample_echo/sample_echo
kind="$(file -b "$exe")"
echo "$exe: $kind"
case "$kind" in
  "ELF 32-bit LSB "*"Intel 80386"*) ;;
  *)
    echo "linux-x86: $exe is not a 32-bit x86 ELF program" >&2
    exit 1
    ;;
esac
