#!/usr/bin/env bash
# The verdicts of check_abi.sh, each on a scratch copy of the tree made into
# a repository of its own (one commit: the tree as it is, the release of its
# baseline). Each case changes the copy, runs the check (after a refresh
# where the case says so) and wants its status and a phrase of its message;
# some also want a phrase to be absent.
#
# Usage: node_queue/abi/check_abi_test.sh [CASE...]   (default: every case)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
scratch="$root/build/abi-test"
rm -rf "$scratch"
mkdir -p "$scratch/tree"
git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$scratch/tree"
cd "$scratch/tree"
git_() { git -c user.name=check -c user.email=check@localhost -c commit.gpgsign=false "$@"; }
git_ init -q
git_ add -A
git_ commit -qm "the tree as released"
start="$(git rev-parse HEAD)"
base_version="$(cat node_queue/abi/baseline.version)"
IFS=. read -r major minor _ <<<"$base_version"
next_minor="$major.$((minor + 1)).0"
next_major="$((major + 1)).0.0"

# ---- changes to the copy
set_version() { sed -i "/^project(/,/)/s/^\( *VERSION \)[0-9.]*$/\1$1/" CMakeLists.txt; }
release() { # VERSION: project(VERSION) and a released section of CHANGELOG.md
  set_version "$1"
  sed -i "s/^## \[Unreleased\]$/&\n\n## [$1] - 2030-01-01\n\n### Changed\n\n- The ABI./" CHANGELOG.md
}
add_function() {
  sed -i 's/^NODE_QUEUE_API heap_node\* heap_pop(.*$/&\nNODE_QUEUE_API int32_t heap_size(const node_heap* heap) NODE_QUEUE_NOEXCEPT;/' \
    node_queue/node_heap.h
  printf '\nint32_t heap_size(const node_heap* heap) noexcept {\n  return heap ? heap->count : 0;\n}\n' \
    >>node_queue/node_heap.cpp
}
append_field() { # to heap_node, with its size assertion
  sed -i 's|^  float key; .*$|&\n  int32_t extra;|; s/sizeof(heap_node) == 12/sizeof(heap_node) == 16/' node_queue/node_heap.h
}
change_parameter() { # heap_pop takes a void* for its node_heap*
  sed -i 's/^NODE_QUEUE_API heap_node\* heap_pop(node_heap\* heap)/NODE_QUEUE_API heap_node* heap_pop(void* heap)/' \
    node_queue/node_heap.h
  sed -i 's/^heap_node\* heap_pop(node_heap\* heap) noexcept {$/heap_node* heap_pop(void* heap) noexcept {/;
          s/return heap_pop_inline(heap);/return heap_pop_inline(static_cast<node_heap*>(heap));/' \
    node_queue/node_heap.cpp
}
remove_function() { # heap_push no longer exported
  sed -i 's/^NODE_QUEUE_API void heap_push(/void heap_push(/' node_queue/node_heap.h
}
shallow() { git rev-parse HEAD >.git/shallow; } # as a depth-1 clone is
refresh() { node_queue/abi/check_abi.sh --refresh >/dev/null 2>&1 || true; }
commit() { git_ add -A && git_ commit -qm "$1"; }

# ---- the cases: name, changes (a shell command), wanted status, wanted
# phrase, and a phrase that must be absent (or empty)
cases=(
  "unchanged|:|0|matches node_queue/abi/libnode_queue.so.$major.abi, the ABI of $base_version|"
  "added function, same version|add_function|1|raise the minor version to $next_minor|"
  "added function, patch rise|add_function; set_version $major.$minor.9|1|raise the minor version to $next_minor|"
  "added function, minor rise|add_function; set_version $next_minor|0|$next_minor raises the minor version|raise the"
  "added function, major rise|add_function; set_version $next_major|0|$next_major raises the major version|raise the"
  "appended field, same version|append_field|1|raise the major version to $next_major|minor"
  "appended field, minor rise|append_field; set_version $next_minor|1|raise the major version to $next_major|"
  "appended field, major rise|append_field; set_version $next_major|0|$next_major raises the major version, so libnode_queue.so.$((major + 1)) is a new SONAME|raise the"
  "changed parameter type|change_parameter; set_version $next_minor|1|raise the major version to $next_major|"
  "removed function|remove_function; set_version $next_minor|1|raise the major version to $next_major|"
  "appended field, refresh at the same version|append_field; refresh|1|differs from the baseline of $base_version recorded in commit|"
  "appended field, refresh at a minor release|append_field; release $next_minor; refresh|1|over the baseline of $base_version: raise the major version to $next_major|"
  "added function, refresh at a minor release|add_function; release $next_minor; refresh|0|matches node_queue/abi/libnode_queue.so.$major.abi, the ABI of $next_minor|"
  "added function, minor release committed|add_function; release $next_minor; refresh; commit release|0|the ABI of $next_minor|"
  "appended field, major release committed|append_field; release $next_major; refresh; commit release|0|matches node_queue/abi/libnode_queue.so.$((major + 1)).abi, the ABI of $next_major|"
  "after a major release, an added function|append_field; release $next_major; refresh; commit release; add_function|1|raise the minor version to $((major + 1)).1.0|major"
  "after a minor release, its baseline refreshed with a field|add_function; release $next_minor; refresh; commit release; append_field; refresh|1|differs from the baseline of $next_minor recorded in commit|"
  "shallow clone, unchanged|shallow|0|matches node_queue/abi/libnode_queue.so.$major.abi|"
  "shallow clone, appended field|shallow; append_field|1|raise the major version to $next_major|"
  "baseline version not released|echo $next_minor >node_queue/abi/baseline.version; set_version $next_minor|1|not a released section of CHANGELOG.md|"
  "baseline version above the project's|release $next_minor; set_version $base_version; echo $next_minor >node_queue/abi/baseline.version|1|below the baseline's|"
)

failures=0
ran=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name change want_status want absent <<<"$entry"
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then continue; fi
  ran=$((ran + 1))
  rm -f .git/shallow
  git_ reset -q --hard "$start"
  git_ clean -qfd
  eval "$change"
  status=0
  node_queue/abi/check_abi.sh >"$scratch/out.txt" 2>&1 || status=$?
  message="$(grep '^abi: ' "$scratch/out.txt" | tail -n 1)"
  verdict=ok
  [ "$status" = "$want_status" ] || verdict="status $status, not $want_status"
  grep -qF -- "$want" <<<"$message" || verdict="$verdict; no \"$want\""
  if [ -n "$absent" ] && grep -qF -- "$absent" <<<"$message"; then verdict="$verdict; has \"$absent\""; fi
  printf '%-60s status %s: %s\n    %s\n' "$name" "$status" "$verdict" "$message"
  if [ "$verdict" != ok ]; then
    failures=$((failures + 1))
    sed 's/^/    | /' "$scratch/out.txt"
  fi
done
[ "$ran" -gt 0 ] || {
  echo "check_abi_test: no case named $*" >&2
  exit 2
}
if [ "$failures" -ne 0 ]; then
  echo "check_abi_test: $failures of $ran cases failed" >&2
  exit 1
fi
echo "check_abi_test: $ran cases, each verdict as wanted"
