#!/usr/bin/env bash
# The release packages as a user gets them. Builds the package, package-i386
# and package-windows workflows, then uses nothing but what the packages hold:
# each architecture's .debs unpacked into a scratch root of its own
# (dpkg-deb -x; nothing is installed on this machine), the utility run from
# it, the -dev packages' files outside the multiarch directory the same bytes
# in both (Multi-Arch: same), the library's exports checked against its
# symbols file (dpkg-gensymbols), a backtrace with function names read by gdb
# from the stripped programs and the -dbgsym packages, README's C example
# built against the amd64 prefix with find_package (this version, EXACT) and
# with pkg-config, static and shared, and run; lintian --pedantic -I on every
# package, where any tag that docs/ci.md does not list fails; the Windows zips
# unpacked, the .exe run under Wine without and with the sample on drive D:,
# and a mingw-w64 consumer built against the unpacked library, static and
# with the DLL, run under Wine. Every artifact's name and metadata must carry
# the version of project() in CMakeLists.txt. Installing the packages is the
# next stage's (74-install.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
work="$root/build/package-test"
consumers="$root/node_queue/consumers"
fail() {
  echo "packages: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-architecture dpkg-gensymbols lintian gdb unzip readelf pkg-config gzip \
  i686-w64-mingw32-gcc-posix i686-w64-mingw32-objdump wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool not found (the apt-get list in .ci/run has it)"
done
version="$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no VERSION in the project() of CMakeLists.txt"
major="${version%%.*}"
sample_path="$(head -n 1 sample_echo/sample_path.txt)"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
[ "$arch" = amd64 ] || fail "the i386 packages are built beside amd64 ones; this machine is $arch"
echo "packages: version $version (SONAME libnode_queue.so.$major), amd64 and i386"

# No package of an earlier run may stand in for one of this run: each
# package build removes them itself (cmake/sample_tools_cpack_pre_build.cmake),
# so artefacts of another version are left here for it to remove.
for dir in build/package/packages build/package-i386/packages build/package-windows/packages; do
  rm -rf "$dir"
  mkdir -p "$dir"
  touch "$dir/sample-echo_0.0.1_amd64.deb" "$dir/libnode-queue0-dbgsym_0.0.1_i386.ddeb" \
    "$dir/sample_tools-0.0.1-Linux.tar.gz" "$dir/sample_echo-0.0.1-windows-x86.zip"
done
.ci/workflow package
.ci/workflow package-i386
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
# Each package of one architecture, with its Multi-Arch field: the
# libraries' packages install beside those of the other architecture, the
# utility of either serves both. The -dbgsym packages are CPack's .ddeb.
packages=(sample-echo "$runtime" libnode-queue-dev sample-echo-dbgsym "$runtime-dbgsym")
declare -A multi_arch=([sample-echo]=foreign [$runtime]=same [libnode-queue-dev]=same
  [sample-echo-dbgsym]=no [$runtime-dbgsym]=same)
package_file() { # PACKAGE ARCH
  case "$1" in
    *-dbgsym) echo "${1}_${version}_$2.ddeb" ;;
    *) echo "${1}_${version}_$2.deb" ;;
  esac
}
declare -A package_dir=([amd64]=build/package/packages [i386]=build/package-i386/packages)
declare -A multiarch_of=([amd64]="$multiarch" [i386]="$(dpkg-architecture -ai386 -qDEB_HOST_MULTIARCH)")
tarball="sample_tools-$version-Linux.tar.gz"
for a in amd64 i386; do
  files=()
  for package in "${packages[@]}"; do files+=("$(package_file "$package" $a)"); done
  if [ $a = amd64 ]; then files+=("$tarball"); fi
  expect_files "${package_dir[$a]}" "${files[@]}"
done
zips=("sample_echo-$version-windows-x86.zip" "node_queue-$version-mingw-i686.zip")
expect_files build/package-windows/packages "${zips[@]}"

# ---- the Debian packages, each architecture unpacked into its own root
for a in amd64 i386; do
  dir="${package_dir[$a]}"
  root_a="$work/root-$a"
  for package in "${packages[@]}"; do
    deb="$(package_file "$package" $a)"
    field() { dpkg-deb -f "$dir/$deb" "$1"; }
    echo "---- $deb"
    dpkg-deb -I "$dir/$deb"
    [ "$(field Package)" = "$package" ] || fail "$deb: Package is not $package"
    [ "$(field Version)" = "$version" ] || fail "$deb: Version is not $version"
    [ "$(field Architecture)" = "$a" ] || fail "$deb: Architecture is not $a"
    got="$(field Multi-Arch)" # no field: "no" (dpkg-deb prints either)
    [ "${got:-no}" = "${multi_arch[$package]}" ] ||
      fail "$deb: Multi-Arch is \"$got\", not \"${multi_arch[$package]}\""
    for name in Maintainer Section Description; do
      [ -n "$(field "$name")" ] || fail "$deb: no $name"
    done
    # dpkg's own check of the control data and the members' checksums
    (cd "$work" && rm -rf check && dpkg-deb -R "$root/$dir/$deb" check && cd check &&
      md5sum --quiet -c DEBIAN/md5sums) || fail "$deb: its md5sums do not match its files"
    dpkg-deb -x "$dir/$deb" "$root_a"
    doc="$root_a/usr/share/doc/$package"
    cmp "$doc/copyright" LICENSE || fail "$deb: /usr/share/doc/$package/copyright is not LICENSE"
    first="$(gzip -dc "$doc/changelog.gz" | head -n 1)"
    [ "$first" = "sample-tools ($version) unstable; urgency=medium" ] ||
      fail "$deb: its changelog starts with \"$first\", not this version"
  done
  depends="$(dpkg-deb -f "$dir/$(package_file libnode-queue-dev $a)" Depends)"
  [ "$depends" = "$runtime (= $version)" ] || fail "libnode-queue-dev:$a depends on \"$depends\""
  ma="${multiarch_of[$a]}"
  libdir_a="$root_a/usr/lib/$ma"
  # The runtime package holds the shared library alone, under its SONAME.
  runtime_files="$(dpkg-deb -c "$dir/$(package_file "$runtime" $a)" | awk '$1 !~ /^d/ { print $6 }' |
    sort | tr '\n' ' ')"
  want_files="./usr/lib/$ma/libnode_queue.so.$major ./usr/lib/$ma/libnode_queue.so.$version"
  want_files="$want_files ./usr/share/doc/$runtime/changelog.gz ./usr/share/doc/$runtime/copyright "
  [ "$runtime_files" = "$want_files" ] || fail "$runtime:$a holds $runtime_files"
  soname="$(readelf -d "$libdir_a/libnode_queue.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"
  [ "$soname" = "libnode_queue.so.$major" ] || fail "the $a shared library's SONAME is $soname"
  for module in node_queue node_queue-shared; do
    got="$(PKG_CONFIG_PATH="$libdir_a/pkgconfig" pkg-config --modversion "$module")"
    [ "$got" = "$version" ] || fail "pkg-config module $module ($a) has version $got"
  done
  grep -qF "set(PACKAGE_VERSION \"$version\")" "$libdir_a/cmake/node_queue/node_queueConfigVersion.cmake" ||
    fail "the $a CMake package's version file is not for $version"
  # Hardened as Debian builds: every program and library bound now, with
  # relocations read-only, and the stack protector in the utility.
  # (grep -q on a pipe would end readelf early: a failed pipeline)
  for elf in "$root_a/usr/bin/sample_echo" "$libdir_a/libnode_queue.so.$version"; do
    grep -q '(FLAGS_1).*NOW' <<<"$(readelf -d "$elf")" || fail "$elf: not linked with -z now"
    grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$elf: not linked with -z relro"
  done
  grep -q __stack_chk_fail <<<"$(readelf -W --dyn-syms "$root_a/usr/bin/sample_echo")" ||
    fail "sample_echo ($a): no stack protector"

  echo "---- the $a library's exports against node_queue/libnode_queue.symbols"
  # -c4 fails on a symbol added, one lost, a library added or lost. A symbol
  # of the version given with -v that disappears counts as never released,
  # so the check is run as a later version.
  (cd "$work" && dpkg-gensymbols -c4 -p"$runtime" -v"$version+check" -a$a -P"$root_a" \
    -I"$root/node_queue/libnode_queue.symbols" -O"$work/symbols-$a") ||
    fail "libnode_queue.so.$major ($a) does not export what node_queue/libnode_queue.symbols lists"
  [ "$(dpkg-deb --ctrl-tarfile "$dir/$(package_file "$runtime" $a)" | tar -xO ./symbols)" = \
    "$(cat node_queue/libnode_queue.symbols)" ] || fail "$runtime:$a does not ship the symbols file"
done

echo "---- the -dev packages of amd64 and i386 hold the same files outside /usr/lib/<multiarch>"
dev_files() { # ARCH
  dpkg-deb -c "${package_dir[$1]}/$(package_file libnode-queue-dev "$1")" |
    awk '$1 !~ /^d/ { print $6 }' | grep -v "^\./usr/lib/${multiarch_of[$1]}/" | sort
}
[ "$(dev_files amd64)" = "$(dev_files i386)" ] || fail "the -dev packages' shared files differ in name"
for file in $(dev_files amd64); do
  cmp "$work/root-amd64/$file" "$work/root-i386/$file" || fail "$file differs between amd64 and i386"
done
echo "the same: $(dev_files amd64 | tr '\n' ' ')"

deb_root="$work/root-amd64"
libdir="$deb_root/usr/lib/$multiarch"
tar -tzf "build/package/packages/$tarball" >"$work/tarball.txt"
(cd "$deb_root" && find . ! -type d ! -path './usr/lib/debug/*' ! -path './usr/share/doc/*-dbgsym' |
  sed "s|^\./|sample_tools-$version-Linux/|" | sort) >"$work/debs.txt"
sort -o "$work/tarball.txt" <(grep -v '/$' "$work/tarball.txt")
diff "$work/debs.txt" "$work/tarball.txt" || fail "$tarball does not hold what the .debs hold"

echo "---- lintian --pedantic -I on every package"
# The tags that may remain are the rows "| `PACKAGE: TAG` ... | WHY |" of
# docs/ci.md's table; any other tag, of any level, fails.
allowed="$(sed -n 's/^| `\([a-z0-9.+-]*: [a-z0-9-]*\)`[^|]*| *[^ |].*|$/\1/p' docs/ci.md | sort -u)"
[ -n "$allowed" ] || fail "docs/ci.md lists no lintian tag (its table of them is gone?)"
all_debs=()
for a in amd64 i386; do
  for package in "${packages[@]}"; do all_debs+=("${package_dir[$a]}/$(package_file "$package" $a)"); done
done
lintian --pedantic -I "${all_debs[@]}" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
unlisted="$(sed -n 's/^[EWIPX]: \([^ :]*\)\(:[a-z0-9]*\)\{0,1\}\( (binary)\)\{0,1\}: \([a-z0-9-]*\).*/\1: \4/p' \
  "$work/lintian.txt" | sort -u | comm -23 - <(echo "$allowed"))"
[ -z "$unlisted" ] || fail "lintian tags that docs/ci.md does not list: $(echo $unlisted)"

echo "---- a backtrace from the stripped programs, symbols from the -dbgsym packages"
for a in amd64 i386; do
  root_a="$work/root-$a"
  program="$root_a/usr/bin/sample_echo"
  if grep -q ' T main$' <<<"$(nm "$program" 2>&1)"; then fail "$program is not stripped"; fi
  mkdir -p "$work/gdb-$a/$(dirname "$sample_path")"
  cp sample_echo/sample/sample.txt "$work/gdb-$a/$sample_path"
  (cd "$work/gdb-$a" && gdb -nx -batch -iex "set debug-file-directory $root_a/usr/lib/debug" \
    -ex 'break echo_copy' -ex run -ex bt "$program" </dev/null) >"$work/gdb-$a.txt" 2>&1 || true
  sed -n '/^#[0-9]/p' "$work/gdb-$a.txt"
  grep -q '^#0 .*echo_copy .* at \./sample_echo/echo_copy\.cpp:[0-9]' "$work/gdb-$a.txt" &&
    grep -q '^#1 .* main () at \./sample_echo/main\.cpp:[0-9]' "$work/gdb-$a.txt" ||
    fail "gdb ($a): no backtrace through echo_copy and main (above, $work/gdb-$a.txt)"
done

echo "---- the utility from the unpacked root"
mkdir -p "$work/run"
status=0
(cd "$work/run" && "$deb_root/usr/bin/sample_echo") >"$work/run.out" 2>"$work/run.err" || status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/run.out")" = "error opening file" ] &&
  [ ! -s "$work/run.err" ] || fail "sample_echo without a sample: status $status, output" \
  "\"$(cat "$work/run.out" "$work/run.err")\""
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
# A program linked to the shared library depends on the newest version among
# the symbols it uses (README's example: heap_push and heap_pop), not on this
# release: dpkg-shlibdeps, as a package of that program would run it, with
# the runtime package laid out as a package build has it.
shlibdeps="$work/shlibdeps"
rm -rf "$shlibdeps"
mkdir -p "$shlibdeps/debian/$runtime"
dpkg-deb -R "build/package/packages/$(package_file "$runtime" amd64)" "$shlibdeps/debian/$runtime"
touch "$shlibdeps/debian/control"
newest="$(sed -n 's/^ heap_p\(ush\|op\)@Base //p' node_queue/libnode_queue.symbols | sort -V | tail -n 1)"
depends="$(cd "$shlibdeps" && dpkg-shlibdeps -O -l"debian/$runtime/usr/lib/$multiarch" \
  "$work/find_package_shared/consumer_app" 2>/dev/null)"
echo "dpkg-shlibdeps of README's example: $depends"
grep -qF ", $runtime (>= $newest)" <<<"$depends" ||
  fail "README's example would depend on \"$depends\", not $runtime (>= $newest)"

# The shared library's line numbers come from its -dbgsym package alone (its
# exported names are in the stripped library too).
(cd "$work" && LD_LIBRARY_PATH="$libdir" gdb -nx -batch \
  -iex "set debug-file-directory $deb_root/usr/lib/debug" -ex 'break heap_pop' -ex run -ex bt \
  "$work/find_package_shared/consumer_app" </dev/null) >"$work/gdb-library.txt" 2>&1 || true
sed -n '/^#[0-9]/p' "$work/gdb-library.txt"
grep -q '^#0 .*heap_pop .* at \./node_queue/node_heap\.cpp:[0-9]' "$work/gdb-library.txt" ||
  fail "gdb: no heap_pop with its source line from $runtime-dbgsym (above, $work/gdb-library.txt)"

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
