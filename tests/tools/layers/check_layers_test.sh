#!/bin/sh
# Runs the layer check over small trees, each with one planted fault (or none), and checks
# its verdict. Usage: check_layers_test.sh PYTHON CHECK WORKDIR
set -u
python=$1 check=$2 work=$3
failures=0

# A three-layer tree: app over stage over platform/core.
make_tree() {
    rm -rf "$work" && mkdir -p "$work/docs" "$work/src/app" "$work/src/stage" "$work/src/platform/core"
    cat >"$work/docs/ARCHITECTURE.md" <<'DOC'
<!-- layers -->
| folder | libraries | may use | what |
|---|---|---|---|
| `app` | `bailo_applib` | `stage`, `platform/*` | top |
| `stage` | `bailo_stage` | `platform/core` | middle |
| `platform/core` | `bailo_core` | | bottom |
<!-- /layers -->
DOC
    printf '#include "stage/dancers.h"\n#include "platform/core/log.h"\n' >"$work/src/app/main.cpp"
    printf '#include "platform/core/log.h"\n#include <vector>\n' >"$work/src/stage/dancers.cpp"
    printf '#include <string>\n' >"$work/src/platform/core/log.h"
    printf 'bailo_library(bailo_stage SOURCES dancers.cpp PUBLIC_LIBS bailo_core)\n' >"$work/src/stage/CMakeLists.txt"
}

# expect NAME RC [FRAGMENT]: the check exits with RC and, when given, prints FRAGMENT.
expect() {
    name=$1 rc=$2 fragment=${3:-}
    out=$("$python" "$check" --root "$work" 2>&1)
    got=$?
    if [ "$got" -ne "$rc" ]; then
        echo "FAIL $name: exit $got, expected $rc"; echo "$out"; failures=$((failures + 1)); return
    fi
    if [ -n "$fragment" ] && ! printf '%s\n' "$out" | grep -qF "$fragment"; then
        echo "FAIL $name: no \"$fragment\" in:"; echo "$out"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

make_tree
expect "a clean tree passes" 0

make_tree
printf '#include "app/app_options.h"\n' >>"$work/src/stage/dancers.cpp"
expect "an upward include fails" 1 'src/stage/dancers.cpp:3: includes "app/app_options.h" of `app`'

make_tree
printf '#include "stage/dancers.h"\n' >>"$work/src/platform/core/log.h"
expect "the platform naming the app's folders fails" 1 'of `stage`, above or beside `platform/core`'

make_tree
printf 'bailo_library(bailo_stage SOURCES dancers.cpp PUBLIC_LIBS bailo_core bailo_applib)\n' >"$work/src/stage/CMakeLists.txt"
expect "linking a higher library fails" 1 'links bailo_applib of `app`'

make_tree
printf '#include <SDL2/SDL_events.h>\n' >>"$work/src/app/main.cpp"
expect "a backend header above the platform fails" 1 'includes <SDL2/SDL_events.h>'

make_tree
printf 'bailo_library(bailo_applib SOURCES main.cpp PUBLIC_LIBS bailo_core)\n' >"$work/src/app/CMakeLists.txt"
expect "an include of a folder the library does not link fails" 1 'uses `stage`, which no library of `app` links'

make_tree
printf 'bailo_library(bailo_applib SOURCES main.cpp PUBLIC_LIBS bailo_stage)\n' >"$work/src/app/CMakeLists.txt"
expect "a folder linked through another library counts" 0

make_tree
printf 'void f() { std::thread t([] {}); t.join(); }\n' >>"$work/src/stage/dancers.cpp"
expect "a hand-made thread fails" 1 'starts a thread of its own (std::thread)'

# Every other way of starting a thread, each in a tree of its own.
for start in 'auto f = std::async(std::launch::async, [] {});' 'std::jthread t([] {});' \
    'pthread_t t; pthread_create(&t, nullptr, run, nullptr);' 'thrd_t t; thrd_create(&t, run, nullptr);'; do
    make_tree
    printf 'void f() { %s }\n' "$start" >>"$work/src/stage/dancers.cpp"
    expect "a thread started by: $start" 1 'starts a thread of its own'
done

make_tree
printf '// not a std::thread of its own\nstd::thread::id me();\n' >>"$work/src/stage/dancers.cpp"
expect "a comment or a thread id is no thread" 0

make_tree
mkdir -p "$work/src/extras" && printf '\n' >"$work/src/extras/x.cpp"
expect "a folder missing from the table fails" 1 'src/extras/x.cpp: its folder is not in the layer table'

make_tree
sed -i 's/| `platform\/core` | top/| `app` | top/; s/`platform\/core` | middle/`app` | middle/' "$work/docs/ARCHITECTURE.md"
expect "a table that lets a folder use one above it is refused" 2 '`stage` may use `app`, which is not below it'

rm -rf "$work"
[ "$failures" -eq 0 ]
