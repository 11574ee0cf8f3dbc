#!/usr/bin/env bash
# Starts the app again and again on a script, each start from a fresh data folder with its own
# seed, and tallies the exit codes: the hunt for a fault that shows once in hundreds of starts.
#   tools/start-loop.sh BINARY SCRIPT COUNT [PARALLEL] [-- WRAPPER...]
#   tools/start-loop.sh build/asan/src/app/bailoteo tests/e2e/road.script 500 3
#   MALLOC_PERTURB=1 tools/start-loop.sh build/test/src/app/bailoteo tests/e2e/road.script 300 2
#   tools/start-loop.sh build/test/src/app/bailoteo first.script 100 2 -- valgrind --error-exitcode=99 -q
# The logs of the starts that did not exit 0 stay in test-output/start-loop/<n>/.
set -euo pipefail
bin=$(realpath "$1") script=$(realpath "$2") count=$3 par=${4:-2}
shift $(($# < 4 ? $# : 4))
[[ ${1:-} == -- ]] && shift
out=$(realpath -m test-output/start-loop)
rm -rf "$out" && mkdir -p "$out"
export GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=1 BIN=$bin SCRIPT=$script OUT=$out
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
one() {
  local i=$1 w=$OUT/$1 rc=0
  shift
  mkdir -p "$w"
  if [[ -n ${MALLOC_PERTURB:-} ]]; then export MALLOC_PERTURB_=$(((i % 254) + 1)); fi
  (cd "$w" && "$@" "$BIN" script "$SCRIPT" --data-dir "$w/data" --gallery-dir "$w/gallery" -q \
    --ad-server https://127.0.0.1:9/ --seed "$i" >"$w/log" 2>&1) || rc=$?
  echo "$i $rc" >>"$OUT/results"
  if ((rc == 0)); then rm -rf "$w"; fi
}
export -f one
seq 1 "$count" | xargs -P "$par" -I{} bash -c 'one {} "$@"' _ "$@"
echo "start-loop: $(wc -l <"$out/results") starts; exit codes (count code):"
awk '{print $2}' "$out/results" | sort | uniq -c
