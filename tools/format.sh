#!/usr/bin/env bash
# Formats C++ files as .clang-format says: the files named, else those of the current change
# (tools/changed-files.sh), or every file of the tree with --all.
#   tools/format.sh [--all | FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
if (($#)) && [[ $1 != --all ]]; then files=("$@"); else mapfile -t files < <(tools/changed-files.sh "$@"); fi
((${#files[@]})) || { echo "format: no C++ files"; exit 0; }
"$format" -i "${files[@]}"
echo "format: ${#files[@]} file(s)"
