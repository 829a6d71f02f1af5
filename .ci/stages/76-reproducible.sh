#!/usr/bin/env bash
# Every artefact is reproducible: the tree (tracked files and new ones not
# ignored, as they are on disk) is copied into two directories of different
# paths, the package, package-i386 and package-windows workflows run in each,
# the second by another user (nobody, through setpriv), in another time zone
# and with another umask, and every file they make (the .debs and -dbgsym
# .ddebs of both architectures, the .tar.gz, the two zips) must have the same
# SHA-256 in both. A difference names the file. Runs as root (as CI does).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
work="$root/build/reproducible"
fail() {
  echo "reproducible: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "needs root, to build the second copy as another user"
command -v setpriv >/dev/null || fail "setpriv not found (util-linux)"
rm -rf "$work"
# Paths of different lengths, so that a path that leaks into a file also
# moves what follows it.
trees=("$work/a/sample_tools" "$work/second-build/src/sample_tools")
for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf - | tar -xf - -C "$tree"
  as=()
  if [ "$tree" = "${trees[1]}" ]; then
    chown -R nobody:nogroup "$work/second-build"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/second-build" TZ=Asia/Tokyo)
  fi
  for workflow in package package-i386 package-windows; do
    (cd "$tree" && umask "$([ ${#as[@]} -gt 0 ] && echo 077 || echo 022)" &&
      "${as[@]}" .ci/workflow "$workflow" >"$tree/$workflow.log" 2>&1) ||
      fail "$tree: workflow $workflow failed ($tree/$workflow.log)"
  done
done

hashes() { # TREE
  (cd "$1/build" && find package/packages package-i386/packages package-windows/packages \
    -maxdepth 1 -type f | LC_ALL=C sort | xargs sha256sum)
}
hashes "${trees[0]}" >"$work/a.sha256"
hashes "${trees[1]}" >"$work/b.sha256"
cat "$work/a.sha256"
count="$(wc -l <"$work/a.sha256")"
[ "$count" -eq 13 ] || fail "$count artefacts, not 13 (6 amd64, 5 i386, 2 zips)"
if ! diff "$work/a.sha256" "$work/b.sha256"; then
  fail "the two builds differ (above): ${trees[0]}/build and ${trees[1]}/build"
fi
echo "reproducible: $count artefacts, the same bytes from two trees at two paths"
