#!/usr/bin/env bash
# Prints the C++ files (one a line, relative to the top of the tree) that the current change
# touches, for tools/tidy.sh and tools/format.sh:
#   - with an upstream branch that HEAD is ahead of: every file changed since the merge base
#     (git merge-base HEAD @{u}), committed or not;
#   - otherwise (no upstream, a detached CI checkout, or a clone with nothing of its own yet):
#     the files of the last commit (HEAD~1..HEAD) plus uncommitted changes;
#   - new files not yet added count too (unless .gitignore'd). Deleted files do not;
#   - outside a git checkout: nothing (the change is unknown); --all still lists every file.
# With --all: every C++ file of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx='\.(cpp|cc|cxx|h|hpp)$'
list() {
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Not a git checkout (an unpacked archive): no change is known; --all still works.
    if [[ ${1:-} == --all ]]; then find src tests bench fuzz tools -type f 2>/dev/null; else
      echo "changed-files: not a git checkout, so no change to check (use --all)" >&2; fi
    return
  fi
  if [[ ${1:-} == --all ]]; then
    git ls-files --cached --others --exclude-standard
    return
  fi
  local base=""
  if git rev-parse -q --verify '@{u}' >/dev/null 2>&1; then
    base=$(git merge-base HEAD '@{u}')
    [[ $base == "$(git rev-parse HEAD)" ]] && base=""
  fi
  if [[ -z $base ]] && git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  fi
  if [[ -n $base ]]; then
    git diff --name-only --diff-filter=ACMR "$base"
  else
    # A shallow clone of one commit: only what is uncommitted.
    git diff --name-only --diff-filter=ACMR HEAD
  fi
  git ls-files --others --exclude-standard
}
list "$@" | { grep -E "$cxx" || true; } | sort -u | while read -r f; do [[ ! -f $f ]] || echo "$f"; done
exit 0
