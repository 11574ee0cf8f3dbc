#!/usr/bin/env bash
# Runs the test suite under valgrind memcheck: every program of ours that a test starts, also
# through sh, xvfb-run or a cmake script, runs as `valgrind <program>`. A memory error or a
# definite leak fails the program (suppressions: tools/valgrind.supp, third-party only).
# Built without sanitizers at -O1 -g. Not part of ./test: see docs/RELIABILITY.md.
#   tools/valgrind.sh                       # everything, nproc tests at a time
#   VG_TESTS='^test_prefs$' tools/valgrind.sh
#   VG_EXCLUDE='^e2e_' VG_JOBS=4 tools/valgrind.sh
# Logs: test-output/valgrind/<test>.log (the test's output) and <test>.vg.<pid>.log (valgrind's).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${VG_BUILD:-build/valgrind}")
out=$(realpath -m "${VG_OUT:-test-output/valgrind}")
jobs=${VG_JOBS:-$(nproc)}
slowdown=${VG_SLOWDOWN:-30} # test timeouts are stretched this much
include=${VG_TESTS:-.}
exclude=${VG_EXCLUDE:-^install_tree$} # copies the install tree and runs no program of its own

command -v valgrind >/dev/null || {
  echo "valgrind: not installed (apt-get install valgrind)" >&2
  exit 2
}
if [[ -z ${VG_NO_BUILD:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DBAILO_WERROR=ON -DBAILO_BENCH=OFF -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
  cmake --build "$build" -j "$jobs"
fi
rm -rf "$out"
mkdir -p "$out/wrap"

# The test list with each test's arguments, folder, environment and timeout, one test a line,
# fields split by \x1f (cmake reads ctest's JSON; no other tool is needed).
(cd "$build" && ctest --show-only=json-v1) >"$out/tests.json"
cat >"$out/tests.cmake" <<'EOF'
file(READ "${IN}" json)
string(ASCII 31 US)
string(ASCII 30 RS)
set(lines "")
string(JSON n LENGTH "${json}" tests)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON has ERROR_VARIABLE missing GET "${json}" tests ${i} command)
  if(missing)
    continue()
  endif()
  set(dir "") 
  set(env "")
  set(timeout 1500)
  string(JSON np ERROR_VARIABLE nop LENGTH "${json}" tests ${i} properties)
  if(NOT nop AND np GREATER 0)
    math(EXPR plast "${np} - 1")
    foreach(p RANGE ${plast})
      string(JSON pname GET "${json}" tests ${i} properties ${p} name)
      if(pname STREQUAL "WORKING_DIRECTORY")
        string(JSON dir GET "${json}" tests ${i} properties ${p} value)
      elseif(pname STREQUAL "TIMEOUT")
        string(JSON timeout GET "${json}" tests ${i} properties ${p} value)
      elseif(pname STREQUAL "ENVIRONMENT")
        string(JSON ne LENGTH "${json}" tests ${i} properties ${p} value)
        math(EXPR elast "${ne} - 1")
        foreach(e RANGE ${elast})
          string(JSON v GET "${json}" tests ${i} properties ${p} value ${e})
          string(APPEND env "${v}${RS}")
        endforeach()
      endif()
    endforeach()
  endif()
  set(line "${name}${US}${timeout}${US}${dir}${US}${env}")
  string(JSON nc LENGTH "${json}" tests ${i} command)
  math(EXPR clast "${nc} - 1")
  foreach(c RANGE ${clast})
    string(JSON a GET "${json}" tests ${i} command ${c})
    string(APPEND line "${US}${a}")
  endforeach()
  string(APPEND lines "${line}\n")
endforeach()
file(WRITE "${OUT}" "${lines}")
EOF
cmake -DIN="$out/tests.json" -DOUT="$out/tests.txt" -P "$out/tests.cmake"

vgopts=(--tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite
  --error-exitcode=1 --num-callers=40 --gen-suppressions=all --suppressions="$root/tools/valgrind.supp"
  --fair-sched=try --keep-debuginfo=yes --trace-children=yes "--trace-children-skip=/usr/*,/bin/*,/sbin/*")

ours() { # an executable built here
  [[ $1 == "$build"/* && -f $1 && -x $1 ]] && head -c 4 "$1" | grep -q ELF
}

# One wrapper per program and test, so that every valgrind log names its test.
wrap() {
  local test=$1 exe=$2 w
  w="$out/wrap/$test/$(basename "$exe")"
  mkdir -p "$(dirname "$w")"
  {
    echo '#!/bin/sh'
    printf 'exec valgrind'
    printf ' %q' "${vgopts[@]}" "--log-file=$out/$test.vg.%p.log" "$exe"
    echo ' "$@"'
  } >"$w"
  chmod +x "$w"
  echo "$w"
}

run_one() {
  local name=$1 timeout=$2 dir=$3 envs=$4
  shift 4
  local args=() a k v
  for a in "$@"; do
    if ours "$a"; then
      a=$(wrap "$name" "$a")
    elif [[ $a == -D*=* ]] && ours "${a#*=}"; then
      a="${a%%=*}=$(wrap "$name" "${a#*=}")"
    fi
    args+=("$a")
  done
  local envargs=()
  IFS=$'\x1e' read -r -a envargs <<<"$envs" || true
  local start=$SECONDS rc=0
  timeout=${timeout%.*}
  (cd "${dir:-$build}" && env "${envargs[@]}" timeout -k 10 $((timeout * slowdown)) "${args[@]}") \
    >"$out/$name.log" 2>&1 </dev/null || rc=$?
  echo "$rc $((SECONDS - start))" >"$out/$name.rc"
}

# libjpeg-turbo's SIMD colour conversion and upsampling are beyond what memcheck tracks
# exactly (it reports their output as uninitialised); its plain C paths are checked instead.
export JSIMD_FORCENONE=1

names=()
while IFS=$'\x1f' read -r -a f; do
  name=${f[0]}
  [[ $name =~ $include ]] || continue
  [[ -n $exclude && $name =~ $exclude ]] && continue
  names+=("$name")
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "${f[@]}" &
done <"$out/tests.txt"
wait

failed=0
printf '%-34s %7s  %s\n' test seconds result
for name in "${names[@]}"; do
  read -r rc secs <"$out/$name.rc"
  logs=("$out/$name".vg.*.log)
  [[ -e ${logs[0]} ]] || logs=()
  errors=$(cat /dev/null "${logs[@]}" | sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' |
    awk '{s += $1} END {print s + 0}')
  lost=$(cat /dev/null "${logs[@]}" | sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' |
    tr -d , | awk '{s += $1} END {print s + 0}')
  procs=${#logs[@]}
  result="ok ($procs process(es) checked)"
  if [[ $rc != 0 || $errors != 0 ]]; then
    failed=1
    result="FAILED (exit $rc, $errors valgrind error(s), $lost bytes definitely lost)"
  fi
  printf '%-34s %7s  %s\n' "$name" "$secs" "$result"
done
if ((failed)); then
  echo "valgrind: failures; see $out/<test>.log and $out/<test>.vg.<pid>.log"
  exit 1
fi
echo "valgrind: no memory error and no definite leak"
