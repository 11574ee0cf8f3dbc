#!/bin/sh
# Start-up, frame spikes on the whole road, and frame times of a dance stage in a window.
#
#   bench/frames.sh [BUILD_DIR] [RUNS]      (default build-frames, 5 runs of each)
#
# Every run writes the app's hidden --frame-times file (src/app/frame_times.h): each
# frame's wall time and scene, and the time from process start to the first rendered frame.
# Prints, per scene, frames / median / p99 / max in ms, the frames over 50 ms, and the medians
# over the runs. Headless runs use llvmpipe; the window runs need xvfb-run.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-frames}
runs=${2:-5}
app=$build/src/app/bailoteo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GALLIUM_DRIVER=llvmpipe
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), LP_NUM_THREADS=${LP_NUM_THREADS:-default}"

fresh() { rm -rf "$work/data" "$work/gallery"; }
common="--data-dir $work/data --gallery-dir $work/gallery --now 2026-06-01T12:00:00 -q"
printf 'wait 0.1\nquit\n' > "$work/start.script"

echo "== start-up: process start to the first rendered frame of 0_Inicio (headless)"
for i in $(seq "$runs"); do
    fresh
    before=$(date +%s%N)
    "$app" $common --frame-times "$work/start$i.txt" script "$work/start.script" 2>/dev/null || true
    echo "$before" > "$work/start$i.exec"
done
python3 - "$work" "$runs" <<'PY'
import sys, statistics
work, runs = sys.argv[1], int(sys.argv[2])
rows = []
for i in range(1, runs + 1):
    kv = {}
    for line in open(f"{work}/start{i}.txt"):
        p = line.split()
        if p and p[0] != "frame" and not p[0].startswith("#"): kv[p[0]] = p[1]
    exec_ns = int(open(f"{work}/start{i}.exec").read())
    ext = (int(kv["first_frame_done_unix_ns"]) - exec_ns) / 1e6
    rows.append((ext, float(kv["process_start_to_first_frame_ms"]), float(kv["main_to_first_frame_ms"])))
    print(f"  run {i}: exec->first frame {ext:7.1f} ms   (kernel start {rows[-1][1]:6.1f}, main() {rows[-1][2]:6.1f})")
for n, k in (("exec", 0), ("kernel start", 1), ("main()", 2)):
    print(f"  median {n:>12} -> first frame: {statistics.median(r[k] for r in rows):7.1f} ms")
PY

report() { # files...
python3 - "$@" <<'PY'
import sys, statistics, collections
def pct(v, q):
    v = sorted(v); return v[min(len(v) - 1, int(q * len(v)))]
per_run = collections.defaultdict(list)
for path in sys.argv[1:]:
    frames = collections.defaultdict(list); busy = collections.defaultdict(list); spikes = []
    for line in open(path):
        p = line.split()
        if p and p[0] == "frame":
            d = float(p[3]); frames[p[5]].append(d); busy[p[5]].append(d - float(p[4]))
            if d > 50: spikes.append(f"{p[5]}{' -> ' + p[7] if len(p) > 7 else ''} #{p[1]} {d:.0f}")
    for s, v in frames.items():
        b = busy[s]
        per_run[s].append((len(v), statistics.median(v), pct(v, 0.99), max(v), statistics.median(b), pct(b, 0.99)))
    print(f"  {path.rsplit('/', 1)[-1]}: {len(spikes)} frames over 50 ms: {'; '.join(spikes) or '-'}")
print(f"  {'scene':<20} {'frames':>7} {'median':>8} {'p99':>8} {'max':>8} {'work p50':>9} {'work p99':>9}"
      f"   (ms; medians over {len(sys.argv) - 1} runs; work = frame minus the window's pacing sleep)")
for s, rs in per_run.items():
    m = [statistics.median(r[k] for r in rs) for k in range(6)]
    print(f"  {s:<20} {m[0]:7.0f} {m[1]:8.2f} {m[2]:8.2f} {m[3]:8.2f} {m[4]:9.2f} {m[5]:9.2f}")
PY
}

echo "== the road headless (tests/e2e/road.script), every frame waited for"
files=""
for i in $(seq "$runs"); do
    fresh
    "$app" $common --frame-times "$work/road$i.txt" script "$here/tests/e2e/road.script" >/dev/null 2>&1 || echo "  run $i: the road script failed"
    files="$files $work/road$i.txt"
done
report $files

if command -v xvfb-run >/dev/null; then
    echo "== a window (Xvfb, 540x1170): the road to ESC_3, then 10 s of the stage"
    files=""
    for i in $(seq "$runs"); do
        fresh
        xvfb-run -a -s "-screen 0 1280x1300x24" "$app" $common --screen 540x1170 --frame-times "$work/win$i.txt" \
            script --window "$here/bench/frames_stage.script" >/dev/null 2>&1 || echo "  run $i: the stage script failed"
        files="$files $work/win$i.txt"
    done
    report $files
else
    echo "== no xvfb-run: window frame times skipped"
fi
