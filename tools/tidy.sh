#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy, on the C++ files of the current change
# (tools/changed-files.sh), on the whole tree (--all), or on the files named.
#
#   tools/tidy.sh [-p BUILD_DIR] [-j N] [--all | FILE...]
#
# BUILD_DIR is a configured build folder (it needs compile_commands.json, which the root
# CMakeLists.txt always exports); default: build/test (./test's), else build. A header is
# checked through a source file that includes it; files this build does not compile (fuzz
# targets in a GCC build, tests left out by -DBAILO_ONLY) are named and skipped.
# Exits 1 naming every finding, 2 when it cannot run, 0 when there is nothing to report.
set -euo pipefail
cd "$(dirname "$0")/.."
build="" jobs="" all=0 files=()
while (($#)); do
  case $1 in
    -p) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --all) all=1; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if [[ -z $build ]]; then
  for d in build/test build; do [[ -f $d/compile_commands.json ]] && { build=$d; break; }; done
fi
if [[ -z $build || ! -f $build/compile_commands.json ]]; then
  echo "tidy: no compile_commands.json in ${build:-build/test or build}; configure first:" >&2
  echo "  cmake -S . -B build -G Ninja -DBAILO_WERROR=ON" >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z $tidy ]]; then
  echo "tidy: clang-tidy is not installed (tools/install-deps.sh installs it)" >&2
  exit 2
fi
if ((${#files[@]} == 0)); then
  if ((all)); then mapfile -t files < <(tools/changed-files.sh --all); else mapfile -t files < <(tools/changed-files.sh); fi
fi
# Only what this build compiles can be checked with its real flags (a fuzz target is not in a
# GCC build; -DBAILO_ONLY leaves tests out). A header is checked through a compiled file
# that includes it; its findings are reported under the header's name.
declare -A indb=()
while read -r f; do indb[$f]=1; done < <(sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",\{0,1\}$|\1|p' "$build/compile_commands.json")
first_in_db() { local f; while read -r f; do [[ -n ${indb[$f]:-} ]] && { echo "$f"; return; }; done; }
unit_of() {
  local f=$1 depth=${2:-0} stem rel u="" h ext
  case $f in *.cpp | *.cc | *.cxx) [[ -z ${indb[$f]:-} ]] || echo "$f"; return 0 ;; esac
  stem=${f%.*}
  for ext in cpp cc; do [[ -n ${indb[$stem.$ext]:-} ]] && { echo "$stem.$ext"; return; }; done
  rel=${f#src/}; rel=${rel#tests/}
  u=$(git grep -l -F -e "#include \"$rel\"" -e "#include \"${f##*/}\"" -- '*.cpp' | first_in_db || true)
  if [[ -z $u ]] && ((depth < 3)); then
    # Included only by other headers: go through the first of them that leads to one.
    while read -r h; do
      u=$(unit_of "$h" $((depth + 1))) && [[ -n $u ]] && break
    done < <(git grep -l -F "#include \"$rel\"" -- '*.h' || true)
  fi
  [[ -z $u ]] || echo "$u"
}
if ((${#files[@]})); then
  asked=("${files[@]}")
  mapfile -t files < <(for f in "${asked[@]}"; do unit_of "$f"; done | sort -u)
  skipped=()
  for f in "${asked[@]}"; do [[ -n $(unit_of "$f") ]] || skipped+=("$f"); done
  if ((${#skipped[@]} && all)); then
    echo "tidy: ${#skipped[@]} file(s) not compiled in $build (or headers no compiled file includes), not checked"
  elif ((${#skipped[@]})); then
    echo "tidy: not compiled in $build, so not checked: ${skipped[*]}"
  fi
fi
if ((${#files[@]} == 0)); then
  echo "tidy: no changed C++ files"
  exit 0
fi
# The machine's cores, at most 8 (a shared machine); CI has 2.
[[ -n $jobs ]] || { jobs=$(nproc); ((jobs > 8)) && jobs=8; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "tidy: ${#files[@]} source file(s) with $jobs job(s), database $build"
start=$SECONDS
export tidy build out
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
  'f="$1"; log="$out/$(printf %s "$f" | tr / _).log"; "$tidy" --quiet -p "$build" "$f" >"$log" 2>&1 || echo "$f" >>"$log.failed"' _ {}
failed=("$out"/*.failed)
if [[ ! -e ${failed[0]} ]]; then
  echo "tidy: clean ($((SECONDS - start)) s)"
  exit 0
fi
# A header's findings show up once for every file that includes it: print each once.
echo
echo "clang-tidy findings ($((SECONDS - start)) s):"
for f in "$out"/*.log; do [[ -e $f.failed ]] && cat "$f"; done |
  awk '/^[^ ].*:[0-9]+:[0-9]+: (error|warning): /{ keep = !seen[$0]++ } /^(Suppressed|Use -header-filter|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Error while processing|Found compiler error)/{ next } keep'
echo
echo "Files that failed:"; cat "$out"/*.failed | sed 's/^/  /'
cat <<MSG

How to fix: change the code as each message says (the notes under it show where), then rerun
  tools/tidy.sh FILE
clang-tidy can apply its own suggested fix to one file:  $tidy -p $build --fix FILE
If the code is right and the check cannot see why, silence that line with
  // NOLINT(check-name): the reason
A compiler error here means clang cannot parse what GCC accepts; write it the way both read.
MSG
exit 1
