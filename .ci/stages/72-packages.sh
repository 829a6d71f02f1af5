#!/usr/bin/env bash
# The release packages as a user gets them. Builds the package and
# package-windows workflows, then uses nothing but what the packages hold:
# each .deb unpacked into one scratch root (dpkg-deb -x; nothing is installed
# on this machine), the utility run from it, README's C example built against
# that prefix with find_package (this version, EXACT) and with pkg-config,
# static and shared, and run; lintian on each .deb, where any error fails;
# the Windows zips unpacked, the .exe run under Wine without and with the
# sample on drive D:, and a mingw-w64 consumer built against the unpacked
# library, static and with the DLL, run under Wine. Every artifact's name and
# metadata must carry the version of project() in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
work="$root/build/package-test"
consumers="$root/node_queue/consumers"
fail() {
  echo "packages: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-architecture lintian unzip readelf pkg-config gzip \
  i686-w64-mingw32-gcc-posix i686-w64-mingw32-objdump wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool not found (the apt-get list in .ci/run has it)"
done
version="$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no VERSION in the project() of CMakeLists.txt"
major="${version%%.*}"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
echo "packages: version $version (SONAME libnode_queue.so.$major), $arch"

# No package of an earlier run may stand in for one of this run.
rm -rf build/package/packages build/package-windows/packages
.ci/workflow package
.ci/workflow package-windows

rm -rf "$work"
mkdir -p "$work"

# Exactly these files, each named with the version (CPack's own work
# directory aside).
expect_files() { # DIR FILE...
  dir="$1"
  shift
  got="$(cd "$dir" && ls -p | grep -v '/$' | sort)"
  want="$(printf '%s\n' "$@" | sort)"
  [ "$got" = "$want" ] || fail "$dir holds $(echo $got), not $(echo $want)"
}
runtime="libnode-queue$major"
debs=("sample-echo_${version}_$arch.deb" "${runtime}_${version}_$arch.deb"
  "libnode-queue-dev_${version}_$arch.deb")
tarball="sample_tools-$version-Linux.tar.gz"
expect_files build/package/packages "${debs[@]}" "$tarball"
zips=("sample_echo-$version-windows-x86.zip" "node_queue-$version-mingw-i686.zip")
expect_files build/package-windows/packages "${zips[@]}"

# ---- the Debian packages
field() { dpkg-deb -f "build/package/packages/$1" "$2"; }
deb_root="$work/root"
for deb in "${debs[@]}"; do
  package="${deb%%_*}"
  echo "---- $deb"
  dpkg-deb -I "build/package/packages/$deb"
  [ "$(field "$deb" Package)" = "$package" ] || fail "$deb: Package is not $package"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
  for name in Maintainer Section Description; do
    [ -n "$(field "$deb" "$name")" ] || fail "$deb: no $name"
  done
  lintian_log="$work/lintian-$package.txt"
  lintian "build/package/packages/$deb" >"$lintian_log" 2>&1 || true
  cat "$lintian_log"
  if grep -q '^E: ' "$lintian_log"; then
    fail "$deb: lintian reports an error (E: above)"
  fi
  dpkg-deb -x "build/package/packages/$deb" "$deb_root"
  doc="$deb_root/usr/share/doc/$package"
  cmp "$doc/copyright" LICENSE || fail "$deb: /usr/share/doc/$package/copyright is not LICENSE"
  first="$(gzip -dc "$doc/changelog.gz" | head -n 1)"
  [ "$first" = "sample-tools ($version) unstable; urgency=medium" ] ||
    fail "$deb: its changelog starts with \"$first\", not this version"
done
depends="$(field "${debs[2]}" Depends)"
[ "$depends" = "$runtime (= $version)" ] || fail "libnode-queue-dev depends on \"$depends\""
libdir="$deb_root/usr/lib/$multiarch"
# The runtime package holds the shared library alone, under its SONAME.
runtime_files="$(dpkg-deb -c "build/package/packages/${debs[1]}" | awk '$1 !~ /^d/ { print $6 }' |
  sort | tr '\n' ' ')"
want_files="./usr/lib/$multiarch/libnode_queue.so.$major ./usr/lib/$multiarch/libnode_queue.so.$version"
want_files="$want_files ./usr/share/doc/$runtime/changelog.gz ./usr/share/doc/$runtime/copyright "
[ "$runtime_files" = "$want_files" ] || fail "$runtime holds $runtime_files"
soname="$(readelf -d "$libdir/libnode_queue.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"
[ "$soname" = "libnode_queue.so.$major" ] || fail "the shared library's SONAME is $soname"
for module in node_queue node_queue-shared; do
  got="$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion "$module")"
  [ "$got" = "$version" ] || fail "pkg-config module $module has version $got"
done
grep -qF "set(PACKAGE_VERSION \"$version\")" "$libdir/cmake/node_queue/node_queueConfigVersion.cmake" ||
  fail "the CMake package's version file is not for $version"
tar -tzf "build/package/packages/$tarball" >"$work/tarball.txt"
(cd "$deb_root" && find . ! -type d | sed "s|^\./|sample_tools-$version-Linux/|" | sort) >"$work/debs.txt"
sort -o "$work/tarball.txt" <(grep -v '/$' "$work/tarball.txt")
diff "$work/debs.txt" "$work/tarball.txt" || fail "$tarball does not hold what the .debs hold"

echo "---- the utility from the unpacked root"
mkdir -p "$work/run"
status=0
(cd "$work/run" && "$deb_root/usr/bin/sample_echo") >"$work/run.out" 2>"$work/run.err" || status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/run.out")" = "error opening file" ] &&
  [ ! -s "$work/run.err" ] || fail "sample_echo without a sample: status $status, output" \
  "\"$(cat "$work/run.out" "$work/run.err")\""
sample_path="$(head -n 1 sample_echo/sample_path.txt)"
mkdir -p "$work/run/$(dirname "$sample_path")"
cp sample_echo/sample/sample.txt "$work/run/$sample_path"
(cd "$work/run" && "$deb_root/usr/bin/sample_echo") >"$work/run.out"
cmp "$work/run.out" sample_echo/sample/sample.txt || fail "sample_echo did not copy the sample"
echo "sample_echo: \"error opening file\" and status 1 without the sample, the sample with it"

expected_output="popped 2, then 1, then nothing"
check_output() { # FILE
  [ "$(cat "$1")" = "$expected_output" ] || fail "README's example printed \"$(cat "$1")\""
}
for kind in static shared; do
  echo "---- README's example, find_package(node_queue $version EXACT CONFIG REQUIRED), $kind"
  build="$work/find_package_$kind"
  cmake -S "$consumers/find_package" -B "$build" -G Ninja -D CMAKE_BUILD_TYPE=Release \
    -D CMAKE_PREFIX_PATH="$deb_root/usr" -D CONSUMER_VERSION="$version" -D CONSUMER_EXACT=ON \
    -D CONSUMER_SOURCE=readme_example.c -D CONSUMER_COMPONENTS="$kind" -D CONSUMER_EXPECT="$kind"
  cmake --build "$build"
  LD_LIBRARY_PATH="$libdir" sh "$consumers/check_linked.sh" "$build/consumer_app" "$kind" \
    >"$build/out.txt"
  cat "$build/out.txt"
  check_output <(tail -n 1 "$build/out.txt")
  echo "---- README's example, pkg-config, $kind"
  sh "$consumers/pkg_config/build_and_run.sh" cc "" "$libdir/pkgconfig" "$consumers/readme_example.c" \
    "$work/pkg_config_$kind" "$kind" "$consumers/check_linked.sh" >"$work/pkg_config_$kind.txt"
  cat "$work/pkg_config_$kind.txt"
  check_output <(tail -n 1 "$work/pkg_config_$kind.txt")
done
# Another version, asked for exactly, is refused.
if cmake -S "$consumers/find_package" -B "$work/find_package_other" -G Ninja \
  -D CMAKE_PREFIX_PATH="$deb_root/usr" -D CONSUMER_VERSION="$major.999" -D CONSUMER_EXACT=ON \
  >"$work/find_package_other.txt" 2>&1; then
  fail "find_package(node_queue $major.999 EXACT) found the package of $version"
fi

# ---- the Windows zips
win="$work/windows"
for zip in "${zips[@]}"; do
  unzip -q "build/package-windows/packages/$zip" -d "$win"
done
top="$win/sample_tools-$version-windows-x86"
[ -d "$top" ] || fail "the zips do not unpack into sample_tools-$version-windows-x86/"
for file in bin/sample_echo.exe README.txt share/doc/sample_echo/LICENSE \
  bin/libnode_queue.dll lib/libnode_queue.a lib/libnode_queue.dll.a \
  include/node_queue/node_heap.h include/node_queue/node_heap_inline.h \
  lib/cmake/node_queue/node_queueConfig.cmake share/doc/node_queue/LICENSE; do
  [ -f "$top/$file" ] || fail "the zips have no $file"
done
cmp "$top/share/doc/sample_echo/LICENSE" LICENSE && cmp "$top/share/doc/node_queue/LICENSE" LICENSE ||
  fail "a zip's LICENSE is not the licence"
head -n 1 "$top/README.txt" | grep -qF "sample_echo $version " || fail "README.txt is not for $version"
grep -qF "$sample_path" "$top/README.txt" || fail "README.txt does not give the sample's path"
grep -qF "set(PACKAGE_VERSION \"$version\")" "$top/lib/cmake/node_queue/node_queueConfigVersion.cmake" ||
  fail "the zip's CMake package is not for $version"
for pc in node_queue node_queue-shared; do
  grep -qx "Version: $version" "$top/lib/pkgconfig/$pc.pc" || fail "the zip's $pc.pc is not $version"
done

echo "---- sample_echo.exe under Wine"
wine_state="$work/wine"
emulator="$root/cmake/wine_emulator.sh"
sh "$emulator" "$wine_state" --start
status=0
sh "$emulator" "$wine_state" "$top/bin/sample_echo.exe" >"$work/exe.out" 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ "$(tr -d '\r' <"$work/exe.out")" = "error opening file" ] ||
  fail "sample_echo.exe without a sample: status $status, output \"$(cat "$work/exe.out")\""
on_d="$wine_state/drive_d/${sample_path#D:/}"
mkdir -p "$(dirname "$on_d")"
cp sample_echo/sample/sample.txt "$on_d"
sh "$emulator" "$wine_state" "$top/bin/sample_echo.exe" >"$work/exe.out" 2>/dev/null
tr -d '\r' <"$work/exe.out" | cmp - sample_echo/sample/sample.txt ||
  fail "sample_echo.exe did not copy the sample on drive D:"
echo "sample_echo.exe: \"error opening file\" and status 1 without the sample, the sample from D:"

for kind in static shared; do
  echo "---- README's example for Windows against the unpacked library, $kind"
  build="$work/mingw_$kind"
  cmake -S "$consumers/find_package" -B "$build" -G Ninja -D CMAKE_BUILD_TYPE=Release \
    -D CMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake" \
    -D node_queue_DIR="$top/lib/cmake/node_queue" -D CONSUMER_VERSION="$version" \
    -D CONSUMER_EXACT=ON -D CONSUMER_SOURCE=readme_example.c -D CONSUMER_COMPONENTS="$kind" \
    -D CONSUMER_EXPECT="$kind"
  cmake --build "$build"
  imports="$(i686-w64-mingw32-objdump -p "$build/consumer_app.exe" | sed -n 's/^\tDLL Name: //p')"
  if grep -qix libnode_queue.dll <<<"$imports"; then uses_dll=shared; else uses_dll=static; fi
  [ "$uses_dll" = "$kind" ] || fail "the $kind consumer imports: $(echo $imports)"
  if [ "$kind" = shared ]; then
    cp "$top/bin/libnode_queue.dll" "$build/" # beside the program, where Windows looks
  fi
  sh "$emulator" "$wine_state" "$build/consumer_app.exe" | tr -d '\r' >"$build/out.txt"
  check_output "$build/out.txt"
  echo "consumer_app.exe ($kind, imports $(echo $imports)): $(cat "$build/out.txt")"
done
# The zips' READMEs, and what the library's says about linking: a plain
# -lnode_queue takes the DLL's import library. The version resources of the
# .exe and the DLL read back as Windows reads them (version_probe).
echo "---- the zips' READMEs and version resources"
grep -qF '%ERRORLEVEL%' "$top/README.txt" || fail "README.txt does not say how to read the status"
grep -qF "node_queue $version " "$top/README-node_queue.txt" || fail "the library zip has no README for $version"
i686-w64-mingw32-gcc-posix "$consumers/readme_example.c" -I"$top/include" -L"$top/lib" -lnode_queue \
  -o "$work/plain_l.exe"
plain_imports="$(i686-w64-mingw32-objdump -p "$work/plain_l.exe" | sed -n 's/^\tDLL Name: //p')"
grep -qix libnode_queue.dll <<<"$plain_imports" ||
  fail "a plain -lnode_queue did not take the DLL, as README-node_queue.txt says it does"
i686-w64-mingw32-g++-posix -O2 -static "$root/cmake/version_resource_test/version_probe.cpp" -lversion \
  -o "$work/version_probe.exe"
for binary in bin/sample_echo.exe:app bin/libnode_queue.dll:dll; do
  sh "$emulator" "$wine_state" "$work/version_probe.exe" "$top/${binary%:*}" "$version" \
    "$(basename "${binary%:*}")" "${binary#*:}" | tr -d '\r' ||
    fail "${binary%:*} has not the version resource of $version"
done
echo "packages: every package as a user gets it works, version $version"
