#!/usr/bin/env bash
# Ties the shared library's ABI to the version in project(VERSION).
#
# The committed baseline, node_queue/abi/<SONAME>.abi, is the ABI of a
# released version, recorded in node_queue/abi/baseline.version. Against it:
#   - no change passes;
#   - additions only (new exported functions) pass when the minor version is
#     above the baseline's (or the major is);
#   - anything else (a removed or changed function, a changed public type or
#     layout) passes only when the major version is above the baseline's,
#     which gives the library a new SONAME.
# The baseline itself is checked against the history: its version must be a
# released section of CHANGELOG.md, the baseline must be the one recorded
# when that version was first recorded (a later refresh at the same version
# fails), and what it changed over the baseline before it must be covered by
# the rise between the two versions.
#
# Usage: node_queue/abi/check_abi.sh [--refresh]
#   --refresh  at a release (CHANGELOG.md's newest section is this version),
#              write the baseline and its version from the library as it is
#              now, then check it as above; commit both with the release.
# Status: 0 passes, 1 fails (the message says why and which rise is needed),
# 2 usage.
#
# The library is built by the abi preset (RelWithDebInfo: the types come from
# its debug information) into build/abi; abidw and abidiff come from
# Debian's abigail-tools. The baseline holds the declarations of the
# installed headers only: types private to node_heap.cpp are left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
case "$*" in
  "") refresh=no ;;
  --refresh) refresh=yes ;;
  *)
    echo "usage: $0 [--refresh]" >&2
    exit 2
    ;;
esac
fail() {
  echo "abi: $*" >&2
  exit 1
}

abi_dir=node_queue/abi
version_file="$abi_dir/baseline.version"
git rev-parse --git-dir >/dev/null 2>&1 || fail "not a git checkout: the baseline is checked against its history"
# A shallow clone lacks the history that the baseline's record is held to:
# the library is still checked against the baseline, and the notice says what
# was left out.
history=yes
if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  history=no
  echo "abi: a shallow clone: the baseline's record is not checked against the history" \
    "(git fetch --unshallow, then run this again)" >&2
fi

version="$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9]*\.[0-9]*\.[0-9]*\)$/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no VERSION X.Y.Z in the project() of CMakeLists.txt"
released() { # VERSION: is it a released section of CHANGELOG.md?
  grep -qE "^## \\[${1//./\\.}\\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$" CHANGELOG.md
}
newest_release="$(sed -n 's/^## \[\([0-9][0-9.]*\)\] - .*/\1/p' CHANGELOG.md | head -n 1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { cmake --preset abi --fresh && cmake --build --preset abi; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  fail "the abi preset's build of the library failed"
fi
library="build/abi/node_queue/libnode_queue.so"
soname="$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')"

if [ "$refresh" = yes ]; then
  [ "$newest_release" = "$version" ] ||
    fail "--refresh records the baseline of a release, and CHANGELOG.md's newest released" \
      "section is \"$newest_release\", not this version, $version: add its section first"
  rm -f "$abi_dir"/*.abi
  # The source file's path is written from the repository root, so that the
  # baseline is the same from any checkout.
  abidw --headers-dir "$PWD/node_queue" --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs "$library" |
    awk -v root="path='$PWD/" '{
      at = index($0, root)
      if (at) $0 = substr($0, 1, at + 5) substr($0, at + length(root))
      print
    }' >"$abi_dir/$soname.abi"
  echo "$version" >"$version_file"
  echo "abi: wrote $abi_dir/$soname.abi and $version_file ($version) from $library"
fi

# The one baseline in a tree: the working tree (REV empty) or a commit.
baseline_name() { # [REV]
  if [ -z "${1:-}" ]; then
    (cd "$abi_dir" && ls -- *.abi 2>/dev/null) || true
  else
    git ls-tree --name-only "$1" "$abi_dir/" | sed -n 's|.*/\(.*\.abi\)$|\1|p'
  fi
}
baseline="$(baseline_name)"
[ "$(echo "$baseline" | wc -w)" -eq 1 ] ||
  fail "$abi_dir holds \"$(echo $baseline)\", not one baseline; the release that made it" \
    "runs 'node_queue/abi/check_abi.sh --refresh'"
baseline="$abi_dir/$baseline"
[ -f "$version_file" ] || fail "no $version_file: the baseline's version is not recorded"
base_version="$(cat "$version_file")"
[[ "$base_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$version_file holds \"$base_version\""

# Compares two ABIs (a baseline or the library) and prints none, additions
# or break; abidiff's report goes to the error stream. abidiff's status is a
# bit set (1 error, 2 usage, 4 a change, 8 an incompatible one), and bit 8 is
# not enough: a layout change of a public type such as an appended field
# gives 4 alone, as an added function does. So a second run leaves added
# functions out (--no-added-syms): a change that is left is a break.
# No --headers-dir1/2: the baseline holds the public types alone, without
# their source locations, and abidiff would take every one of them for
# private and filter their changes out (a field appended to heap_node gave
# status 0 with --headers-dir2).
classify() { # OLD NEW
  local status=0 rest=0
  abidiff --fail-no-debug-info "$1" "$2" >"$work/diff.txt" 2>&1 || status=$?
  [ $((status & 3)) -eq 0 ] || {
    cat "$work/diff.txt" >&2
    fail "abidiff $1 $2 failed (status $status)"
  }
  if [ "$status" -eq 0 ]; then
    echo none
    return
  fi
  cat "$work/diff.txt" >&2
  abidiff --fail-no-debug-info --no-added-syms "$1" "$2" >/dev/null 2>&1 || rest=$?
  [ $((rest & 3)) -eq 0 ] || fail "abidiff --no-added-syms $1 $2 failed (status $rest)"
  if [ "$rest" -eq 0 ]; then echo additions; else echo break; fi
}
# Prints the rise that a change of KIND over FROM needs, when TO lacks it.
rise_needed() { # KIND FROM TO
  local kind="$1" from_major from_minor to_major to_minor
  IFS=. read -r from_major from_minor _ <<<"$2"
  IFS=. read -r to_major to_minor _ <<<"$3"
  if [ "$to_major" -gt "$from_major" ]; then
    return
  fi
  case "$kind" in
    additions)
      [ "$to_major" -eq "$from_major" ] && [ "$to_minor" -gt "$from_minor" ] ||
        echo "raise the minor version to $from_major.$((from_minor + 1)).0"
      ;;
    break) echo "raise the major version to $((from_major + 1)).0.0 (a new SONAME)" ;;
  esac
}
explain() { # KIND
  case "$1" in
    additions) echo "adds functions" ;;
    break) echo "breaks the ABI (a removed or changed function or public type, or a new SONAME: the report above)" ;;
  esac
}
below() { # A B: is version A below version B?
  [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]
}

# ---- the baseline's record
released "$base_version" ||
  fail "$version_file says $base_version, which is not a released section of CHANGELOG.md:" \
    "a baseline is the ABI of a release"
! below "$version" "$base_version" ||
  fail "this version, $version, is below the baseline's, $base_version"

# The commit that first recorded this baseline version: the oldest of the
# newest run of commits whose version file says it. None when the working
# tree records it now (a release being made); its parent is then HEAD.
recorded_in=""
parent=HEAD
[ "$history" = yes ] || parent=""
if [ "$history" = yes ] && [ "$(git show "HEAD:$version_file" 2>/dev/null || true)" = "$base_version" ]; then
  while read -r commit; do
    [ "$(git show "$commit:$version_file" 2>/dev/null || true)" = "$base_version" ] || break
    recorded_in="$commit"
  done < <(git rev-list --first-parent HEAD -- "$version_file")
  parent="$(git rev-parse --verify -q "$recorded_in^" || true)"
fi
at() { # REV FILE: the file of that commit, copied to the scratch directory
  git show "$1:$2" >"$work/$(basename "$2").$1"
  echo "$work/$(basename "$2").$1"
}
if [ -n "$recorded_in" ]; then
  recorded="$(at "$recorded_in" "$abi_dir/$(baseline_name "$recorded_in")")"
  kind="$(classify "$recorded" "$baseline")"
  [ "$kind" = none ] ||
    fail "$baseline differs from the baseline of $base_version recorded in commit" \
      "$(git rev-parse --short "$recorded_in"): it $(explain "$kind"). A refresh without a new" \
      "version is no release; $(rise_needed "$kind" "$base_version" "$base_version"), add its" \
      "section to CHANGELOG.md and refresh then, or restore the baseline with" \
      "'git checkout $(git rev-parse --short "$recorded_in") -- $abi_dir'"
fi
# What the baseline changed over the one before it needs the rise between
# their versions. A baseline before versions were recorded counts as this
# version's: it may not differ at all.
if [ -n "$parent" ] && [ -n "$(baseline_name "$parent")" ]; then
  earlier="$(at "$parent" "$abi_dir/$(baseline_name "$parent")")"
  earlier_version="$(git show "$parent:$version_file" 2>/dev/null || echo "$base_version")"
  kind="$(classify "$earlier" "$baseline")"
  rise="$(rise_needed "$kind" "$earlier_version" "$base_version")"
  [ -z "$rise" ] ||
    fail "the baseline of $base_version $(explain "$kind") over the baseline of" \
      "$earlier_version: $rise, release it in CHANGELOG.md and refresh the baseline then"
fi

# ---- the library against the baseline
kind="$(classify "$baseline" "$library")"
case "$kind" in
  none)
    echo "abi: $soname matches $baseline, the ABI of $base_version"
    exit 0
    ;;
esac
rise="$(rise_needed "$kind" "$base_version" "$version")"
if [ -n "$rise" ]; then
  case "$kind" in
    additions) harm="a program that uses them would not load with the library of $base_version" ;;
    break) harm="programs built against $base_version would fail with this library" ;;
  esac
  fail "$library $(explain "$kind") against $baseline, the ABI of $base_version, and" \
    "$harm under the same SONAME. If the change is meant," \
    "$rise in project(VERSION) in CMakeLists.txt and add the change to CHANGELOG.md;" \
    "at its release, refresh the baseline with 'node_queue/abi/check_abi.sh --refresh'"
fi
case "$kind" in
  additions) what="raises the minor version: the additions are compatible" ;;
  break) what="raises the major version, so $soname is a new SONAME" ;;
esac
echo "abi: $soname $(explain "$kind") against the ABI of $base_version, and $version $what;" \
  "at the release of $version, refresh the baseline ('node_queue/abi/check_abi.sh --refresh')"
