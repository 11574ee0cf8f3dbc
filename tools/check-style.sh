#!/usr/bin/env bash
# The code-habits check that ./test runs: (1) every C++ file of the tree is formatted as
# .clang-format says, (2) clang-tidy finds nothing in the C++ files of the current change
# (tools/changed-files.sh; --all for the whole tree). Prints what to run to fix it.
#
#   tools/check-style.sh [-p BUILD_DIR] [--all]
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $format ]]; then
  echo "style: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 2
fi
start=$SECONDS
jobs=$(nproc); ((jobs <= 8)) || jobs=8 # a shared machine; CI has 2
mapfile -t all < <(tools/changed-files.sh --all)
# clang-format names each file that would change ("FILE:L:C: error: code should be clang-formatted").
bad=$(printf '%s\n' "${all[@]}" | xargs -P "$jobs" -n 40 "$format" --dry-run -Werror 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u || true)
if [[ -n $bad ]]; then
  echo "style: these files are not formatted as .clang-format says:"
  sed 's/^/  /' <<<"$bad"
  echo "fix with:"
  echo "  clang-format -i $(paste -sd ' ' <<<"$bad")"
  exit 1
fi
echo "style: ${#all[@]} files formatted ($((SECONDS - start)) s)"
exec tools/tidy.sh "$@"
