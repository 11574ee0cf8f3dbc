#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one for FUZZ_SECONDS, up to FUZZ_JOBS at a time, starting from its seed corpus in
# fuzz/corpus/<target>. Any crash, leak, timeout or out-of-memory fails the run; the input
# that caused it stays in test-output/fuzz/<target>/artifacts/ and the log beside it.
#   tools/fuzz-ci.sh                                  # CI: 60 s each, nproc at a time
#   FUZZ_SECONDS=600 FUZZ_JOBS=7 tools/fuzz-ci.sh     # a long run
#   FUZZ_TARGETS="prefs ui_script" tools/fuzz-ci.sh   # some targets only
# Reproduce a finding: build/fuzz/fuzz/fuzz_<target> test-output/fuzz/<target>/artifacts/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build/fuzz}
out=${FUZZ_OUT:-test-output/fuzz}
root=$PWD
build=$(realpath -m "$build")
out=$(realpath -m "$out")
read -r -a targets <<<"${FUZZ_TARGETS:-json_reader ad_config ad_campaigns png_decode jpeg_decode prefs ui_script}"

# Only what the targets link is built. -O1 with line tables: fast to build, readable traces.
start=$SECONDS
cmake -S . -B "$build" -G Ninja -DBAILO_FUZZ=ON -DBUILD_TESTING=OFF -DBAILO_BENCH=OFF -DBAILO_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"
echo "fuzz: targets built in $((SECONDS - start)) s"

dict_of() {
  case $1 in
  json_reader | ad_config | ad_campaigns) echo "$root/fuzz/json.dict" ;;
  *) if [[ -f fuzz/$1.dict ]]; then echo "$root/fuzz/$1.dict"; fi ;;
  esac
}

run_one() {
  local t=$1 dir=$out/$1 dict
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  dict=$(dict_of "$t")
  # New inputs go to the scratch corpus; fuzz/corpus stays as committed.
  local rc=0
  (cd "$dir" && TMPDIR="$dir" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=artifacts/ ${dict:+-dict="$dict"} \
    corpus "$root/fuzz/corpus/$t") >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$t" &
done
wait

failed=0
printf '%-13s %10s %8s %6s %6s %6s %8s  %s\n' target execs exec/s cov ft corpus rss_mb result
for t in "${targets[@]}"; do
  dir=$out/$t log=$out/$t/log
  last=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  rc=$(cat "$dir/rc")
  result=ok
  if [[ $rc != 0 ]]; then
    failed=1
    result="FAILED (exit $rc): $(ls "$dir/artifacts" | tr '\n' ' ')"
  fi
  printf '%-13s %10s %8s %6s %6s %6s %8s  %s\n' "$t" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$(stat peak_rss_mb)" "$result"
done
if ((failed)); then
  for t in "${targets[@]}"; do
    [[ $(cat "$out/$t/rc") == 0 ]] && continue
    echo "== $t: $out/$t/log (end)"
    tail -n 40 "$out/$t/log"
  done
  echo "fuzz: a target failed; the inputs are in $out/<target>/artifacts/"
  exit 1
fi
echo "fuzz: every target ran ${seconds} s without a finding"
