#!/bin/sh
# `./run` on a machine where packages are missing and nothing is built yet: what it prints on
# stdout is the app's output alone (`video=$(./run)`), however chatty installing and
# building are. The installer, cmake and the app are stand-ins that say where they print.
#   run_stdout_test.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/tools" "$work/bin"
cp "$src/run" "$work/tree/run"
cat > "$work/tree/tools/install-deps.sh" <<'STUB'
#!/bin/sh
echo "Installing: libfoo-dev"
echo "Get:1 http://deb.debian.org/debian bookworm/main amd64 libfoo-dev"
echo "installer warning" >&2
STUB
cat > "$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "-- Configuring done"
mkdir -p build/release/src/app
cat > build/release/src/app/bailoteo <<'APP'
#!/bin/sh
[ "${1:-}" = make ] && [ "${2:-}" = --help ] && exit 0
echo "/videos/recording_1.mp4"
APP
chmod +x build/release/src/app/bailoteo
STUB
chmod +x "$work/tree/run" "$work/tree/tools/install-deps.sh" "$work/bin/cmake"
out=$(cd "$work/tree" && PATH="$work/bin:$PATH" ./run 2> "$work/stderr")
if [ "$out" != "/videos/recording_1.mp4" ]; then
  echo "run_stdout_test: stdout held more than the video's path:" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
grep -q "Installing: libfoo-dev" "$work/stderr" || { echo "run_stdout_test: the installer's lines were lost" >&2; exit 1; }
echo "run_stdout_test: stdout is the path alone"
