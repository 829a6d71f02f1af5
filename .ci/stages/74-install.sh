#!/usr/bin/env bash
# The Debian packages installed as a user installs them, in a fresh Debian 12
# root made by mmdebstrap from the Debian suites that this machine's apt
# sources name (no other network): the amd64 and i386 packages with
# `apt-get install ./...`, both architectures' libraries and -dev packages
# side by side; the manual pages shown by man; the utility of each
# architecture run without and with its sample; README's C example built
# against each architecture's -dev package with pkg-config and with CMake,
# static and shared, and run; then everything
# removed and purged, and nothing of it may be left. Runs as root (as CI
# does): the root is made and entered with chroot in a mount namespace of
# its own (unshare), so nothing stays mounted.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
work="$root/build/install-test"
fail() {
  echo "install: $*" >&2
  exit 1
}

for tool in mmdebstrap unshare chroot apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool not found (the apt-get list in .ci/run has it)"
done
[ "$(id -u)" = 0 ] || fail "needs root, to make the root and chroot into it"
version="$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no VERSION in the project() of CMakeLists.txt"
runtime="libnode-queue${version%%.*}"
sample_path="$(head -n 1 sample_echo/sample_path.txt)"

rm -rf build/package/packages build/package-i386/packages
.ci/workflow package
.ci/workflow package-i386

# The Debian 12 suites (main) of this machine's apt sources.
mapfile -t mirrors < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Created-By: Packages' | awk '$2 ~ /^bookworm(-updates|-security)?$/ && $3 == "main" {
    print "deb " $1 " " $2 " main" }' | sort -u)
[ ${#mirrors[@]} -gt 0 ] || fail "this machine's apt sources name no Debian 12 (bookworm) suite"
printf 'install: mirror %s\n' "${mirrors[@]}"

rm -rf "$work"
mkdir -p "$work"
new_root="$work/root"
# What a user who builds C for both architectures has: the compiler with its
# 32-bit libraries, make, CMake, pkg-config, the i386 C library and man.
mmdebstrap --mode=root --variant=apt --architectures=amd64,i386 \
  --include=gcc,libc6-dev,gcc-multilib,make,cmake,pkg-config,binutils,libc6:i386,man-db \
  bookworm "$new_root" "${mirrors[@]}"

check="$new_root/root/check"
mkdir -p "$check/debs"
cp build/package/packages/*.deb build/package/packages/*.ddeb \
  build/package-i386/packages/*.deb build/package-i386/packages/*.ddeb "$check/debs/"
cp -r node_queue/consumers "$check/consumers"
cp cmake/toolchains/linux-x86.cmake "$check/"
cp sample_echo/sample/sample.txt "$check/"

cat >"$check/check.sh" <<'EOF'
set -euo pipefail
version="$1" runtime="$2" sample_path="$3"
cd /root/check
fail() {
  echo "install: $*" >&2
  exit 1
}
# Every path outside the package manager's own records, caches and logs.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /root -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \
    -o -path /var/lib/dpkg \) -prune -o -print | LC_ALL=C sort
}
snapshot >before.txt
deb() { # PACKAGE ARCH
  case "$1" in
    *-dbgsym) echo "./debs/${1}_${version}_$2.ddeb" ;;
    *) echo "./debs/${1}_${version}_$2.deb" ;;
  esac
}
libraries=("$runtime" libnode-queue-dev "$runtime-dbgsym")

echo "---- apt-get install: the amd64 packages and the i386 libraries beside them"
apt-get install -y -q "$(deb sample-echo amd64)" "$(deb sample-echo-dbgsym amd64)" \
  $(for p in "${libraries[@]}"; do deb "$p" amd64; deb "$p" i386; done)
for p in "${libraries[@]}"; do
  for a in amd64 i386; do
    [ "$(dpkg-query -W -f '${db:Status-Abbrev}' "$p:$a")" = "ii " ] || fail "$p:$a is not installed"
  done
done
dpkg-query -W -f '${binary:Package} ${Version} ${Multi-Arch}\n' 'sample-echo*' 'libnode-queue*'

# The pages as man finds and shows them. man-db also finds a name from a
# page's NAME line, so the links are looked at as files too.
for link in heap_push heap_pop; do
  [ "$(readlink "/usr/share/man/man3/$link.3.gz")" = node_heap.3.gz ] ||
    fail "/usr/share/man/man3/$link.3.gz is no link to node_heap.3.gz"
done
for page in sample_echo:sample_echo heap_push:heap_push_inline heap_pop:heap_pop_inline node_heap:node_heap; do
  MANWIDTH=80 man "${page%%:*}" >page.txt 2>&1 || fail "man ${page%%:*}: $(cat page.txt)"
  grep -qF "${page#*:}" page.txt || fail "man ${page%%:*} does not show ${page#*:}"
done
rm page.txt
echo "man: sample_echo(1) and node_heap(3), with heap_push(3) and heap_pop(3), shown"

run_utility() { # ARCH
  mkdir -p run && cd run
  status=0
  sample_echo >out.txt 2>err.txt || status=$?
  [ "$status" -eq 1 ] && [ "$(cat out.txt)" = "error opening file" ] && [ ! -s err.txt ] ||
    fail "sample_echo ($1) without its sample: status $status, \"$(cat out.txt err.txt)\""
  mkdir -p "$(dirname "$sample_path")"
  cp ../sample.txt "$sample_path"
  sample_echo >out.txt
  cmp out.txt ../sample.txt || fail "sample_echo ($1) did not copy its sample"
  cd .. && rm -rf run
  echo "sample_echo ($1): \"error opening file\" and status 1 without the sample, the sample with it"
}
run_utility amd64
echo "---- the i386 utility in place of the amd64 one"
apt-get install -y -q "$(deb sample-echo i386)"
[ "$(dpkg-query -W -f '${Architecture}' sample-echo)" = i386 ] || fail "sample-echo:i386 not installed"
readelf -h /usr/bin/sample_echo | grep -q 'Machine: *Intel 80386' || fail "/usr/bin/sample_echo is not i386"
run_utility i386

expected="popped 2, then 1, then nothing"
for a in amd64 i386; do
  case $a in
    amd64) m32="" ma=x86_64-linux-gnu machine="Advanced Micro Devices X86-64" toolchain="" ;;
    i386) m32=-m32 ma=i386-linux-gnu machine="Intel 80386"
      toolchain=-DCMAKE_TOOLCHAIN_FILE=/root/check/linux-x86.cmake ;;
  esac
  is_arch() { # PROGRAM
    grep -q "Machine: *$machine\$" <<<"$(readelf -h "$1")" || fail "$1 is not an $a program"
  }
  for kind in static shared; do
    echo "---- README's example, $a, $kind, pkg-config"
    if [ $kind = shared ]; then module=node_queue-shared; else module=node_queue; fi
    flags="$(PKG_CONFIG_LIBDIR=/usr/lib/$ma/pkgconfig:/usr/share/pkgconfig pkg-config --cflags --libs $module)"
    echo "pkg-config --cflags --libs $module: $flags"
    # shellcheck disable=SC2086 # word lists
    gcc $m32 -std=c99 -Wall -Wextra -Werror -o app consumers/readme_example.c $flags
    is_arch ./app
    sh consumers/check_linked.sh ./app $kind >out.txt
    [ "$(tail -n 1 out.txt)" = "$expected" ] || fail "$a $kind (pkg-config) printed \"$(cat out.txt)\""
    cat out.txt
    echo "---- README's example, $a, $kind, find_package(node_queue $version EXACT CONFIG REQUIRED)"
    rm -rf build
    cmake -S consumers/find_package -B build -D CMAKE_BUILD_TYPE=Release $toolchain \
      -D CONSUMER_VERSION="$version" -D CONSUMER_EXACT=ON -D CONSUMER_SOURCE=readme_example.c \
      -D CONSUMER_COMPONENTS=$kind -D CONSUMER_EXPECT=$kind >cmake.txt ||
      { cat cmake.txt; fail "$a $kind: find_package failed"; }
    grep -F "node_queue_DIR:PATH=/usr/lib/$ma/cmake/node_queue" build/CMakeCache.txt ||
      fail "$a $kind: CMake did not find the package in /usr/lib/$ma"
    cmake --build build >/dev/null
    is_arch build/consumer_app
    sh consumers/check_linked.sh build/consumer_app $kind >out.txt
    [ "$(tail -n 1 out.txt)" = "$expected" ] || fail "$a $kind (CMake) printed \"$(cat out.txt)\""
    cat out.txt
  done
done

echo "---- apt-get purge, then nothing of the packages is left"
installed=(sample-echo:i386 sample-echo-dbgsym:amd64)
for p in "${libraries[@]}"; do installed+=("$p:amd64" "$p:i386"); done
apt-get purge -y -q "${installed[@]}"
[ -z "$(dpkg-query -W -f '${binary:Package}\n' 'sample-echo*' 'libnode-queue*' 2>/dev/null)" ] ||
  fail "still known to dpkg: $(dpkg-query -W 'sample-echo*' 'libnode-queue*')"
snapshot >after.txt
diff before.txt after.txt || fail "the root differs (above) from before the install"
if ldconfig -p | grep -q libnode_queue; then fail "the loader's cache still has libnode_queue"; fi
echo "install: purged, nothing left"
EOF

unshare --mount --fork bash -c '
  set -e
  mount -t proc proc "$1/proc"
  mount --rbind /dev "$1/dev"
  exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive bash /root/check/check.sh "$2" "$3" "$4"' \
  install "$new_root" "$version" "$runtime" "$sample_path"
rm -rf "$new_root"
echo "install: the amd64 and i386 packages install side by side, work, and purge clean, version $version"
