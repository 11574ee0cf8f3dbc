#!/usr/bin/env bash
# The same 30-second video made three ways, side by side, each several times, pinned to the
# same cores (two by default, a phone's budget), at two quality tiers:
#   360   --device gpu=512: a 360x780 video (x264 ultrafast)
#   540   --device gpu=2048,cores=8,mhz=2000,ram=4000: a 540x1170 video (x264 ultrafast)
# The three ways:
#   make      `bailoteo make` headless, dance 3 (exactly 30.0 s), two sample faces
#   render    the same run with `--no-encode`: rendered and read back, nothing encoded
#             (the render-only limit)
#   ffmpeg    the ffmpeg command line encoding the app's own raw pictures and sound, dumped
#             once per tier by `make --dump-raw`, with the recorder's settings (the
#             encoder-only limit)
# Prints each run (with `make`'s own split of a recorded frame, from `--timings`), then per
# tier and way the median wall time of the whole process, of the dance's recording
# (recorder start to finished file), times real time, the median peak RSS, the CPU seconds
# (user + system, of the whole process and of the recording alone), the ratios, and `make`'s
# recording against the two-core bound: (render-only CPU + encoder-only CPU) / cores, the
# wall time the two ways' work would take on these cores with none of it waiting.
# Runs are interleaved so that load from other work on the machine falls on all alike.
# Usage: bench/export.sh BUILD_DIR [RUNS=5]
# Environment: CORES (taskset list, default 0,1), DANCE (default 3), TIERS (default
# "360 540"), LP_NUM_THREADS (default: what the app picks, twice the cores in CORES), PRESET
# (x264; default: the one the recorder picks for the video's size), KEEP=1 keeps the work
# folder (videos, raw dumps, logs).
set -euo pipefail
build=$(cd "${1:?usage: bench/export.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
cores=${CORES:-0,1}
dance=${DANCE:-3}
tiers=${TIERS:-360 540}
bin="$build/src/app/bailoteo"
[ -x "$bin" ] || { echo "no $bin: build the bailoteo target first" >&2; exit 2; }
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 2; }
ncores=$(taskset -c "$cores" nproc)
export GALLIUM_DRIVER=llvmpipe # LP_NUM_THREADS: the app picks (twice the cores) unless set here
work=$(mktemp -d /tmp/bailo-export-XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
common=(--now 2026-06-01T12:00:00 --seed 1 --quiet)
device_of() { # TIER
    case $1 in
    360) echo gpu=512 ;;
    540) echo gpu=2048,cores=8,mhz=2000,ram=4000 ;;
    *) echo "no device for tier $1" >&2; exit 2 ;;
    esac
}
job=(--dance "$dance" --dancers 2)
results="$work/results.txt"
: > "$results"

# peak RSS (kB) and wall seconds from /usr/bin/time -v
timed() { # FILE CMD...
    local out=$1
    shift
    /usr/bin/time -v -o "$out" taskset -c "$cores" "$@"
}
wall_of() {
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$1"
}
rss_of() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
cpu_of() { awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$1"; }
recording_of() { sed -n 's/.*recording finished: .*, \([0-9.]*\) s wall.*/\1/p' "$1" | tail -1; }
recording_cpu_of() { sed -n 's/.*recording finished: .*, \([0-9.]*\) s CPU.*/\1/p' "$1" | tail -1; }

make_run() { # TIER TAG RUN EXTRA...
    local tier=$1 tag=$2 i=$3
    shift 3
    local d="$work/$tier-$tag-$i"
    mkdir -p "$d"
    if ! timed "$d/time" "$bin" make --device "$(device_of "$tier")" "${common[@]}" "${job[@]}" \
        --data-dir "$d/data" --gallery-dir "$d/gallery" --timings "$@" > "$d/out" 2> "$d/err"; then
        echo "$tier $tag run $i failed:" >&2
        cat "$d/err" >&2
        exit 1
    fi
    local rec reccpu
    rec=$(recording_of "$d/err")
    reccpu=$(recording_cpu_of "$d/err")
    echo "$tier $tag $(wall_of "$d/time") ${rec:-0} $(rss_of "$d/time") $(cpu_of "$d/time") ${reccpu:-0}" >> "$results"
    printf '%s %-7s run %d: %6.2f s whole (%.2f CPU s), %6.2f s recording (%.2f CPU s), peak RSS %d MB\n' \
        "$tier" "$tag" "$i" "$(wall_of "$d/time")" "$(cpu_of "$d/time")" "${rec:-0}" "${reccpu:-0}" \
        "$(($(rss_of "$d/time") / 1024))"
    sed -n 's/^bailoteo make: \([0-9]* frames while recording.*\)/        \1/p' "$d/err"
}

echo "machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "pinned to cores $cores ($ncores), LP_NUM_THREADS=${LP_NUM_THREADS:-as the app picks}, dance $dance, tiers $tiers, $runs runs each"

# The raw pictures and sound the recorder is given, once per tier (not timed).
declare -A rawsize rawfps rawrate rawchannels filter presetof
frames=0
for tier in $tiers; do
    raw="$work/raw-$tier"
    "$bin" make --device "$(device_of "$tier")" "${common[@]}" "${job[@]}" --data-dir "$work/dump-$tier/data" \
        --gallery-dir "$work/dump-$tier/gallery" --dump-raw "$raw" > /dev/null 2> "$work/dump-$tier.err" ||
        { cat "$work/dump-$tier.err" >&2; exit 1; }
    width='' height='' fps='' rate='' channels='' samples=''
    # shellcheck disable=SC1091
    . "$raw/raw.txt"
    echo "tier $tier raw dump: $frames pictures of ${width}x$height, $samples samples at $rate Hz, $channels channels"
    video=$(find "$work/dump-$tier/gallery" -name '*.mp4' | head -1)
    IFS=, read -r vw vh < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 \
        "$video")
    # The recorder's preset for the video's size (x264PresetFor in src/recording/recording_rules.h).
    preset=${PRESET:-}
    if [ -z "$preset" ]; then
        if [ "$((vw < vh ? vw : vh))" -le 540 ]; then preset=ultrafast; else preset=superfast; fi
    fi
    echo "tier $tier video ${vw}x$vh, x264 $preset"
    rawsize[$tier]="${width}x$height"
    rawfps[$tier]=$fps
    rawrate[$tier]=$rate
    rawchannels[$tier]=$channels
    presetof[$tier]=$preset
    # The recorder's conversion: bilinear to the video size, BT.709 limited range, rows as given.
    filter[$tier]="scale=$vw:$vh:flags=bilinear:out_color_matrix=bt709:out_range=tv"
done

ffmpeg_run() { # TIER RUN
    local tier=$1 d="$work/$1-ffmpeg-$2" raw="$work/raw-$1"
    mkdir -p "$d"
    cat "$raw/video.rgba" "$raw/audio.f32" > /dev/null # from the page cache, as the app's frames are in memory
    if ! timed "$d/time" ffmpeg -v error -y -nostdin \
        -f rawvideo -pix_fmt rgba -s "${rawsize[$tier]}" -r "${rawfps[$tier]}" -i "$raw/video.rgba" \
        -f f32le -ar "${rawrate[$tier]}" -ac "${rawchannels[$tier]}" -i "$raw/audio.f32" \
        -vf "${filter[$tier]}" -c:v libx264 -preset "${presetof[$tier]}" -b:v 5909760 -g 90 -threads 2 \
        -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
        -c:a aac -b:a 128k -movflags +faststart "$d/out.mp4" 2> "$d/err"; then
        cat "$d/err" >&2
        exit 1
    fi
    local cpu
    cpu=$(cpu_of "$d/time")
    echo "$tier ffmpeg $(wall_of "$d/time") $(wall_of "$d/time") $(rss_of "$d/time") $cpu $cpu" >> "$results"
    printf '%s %-7s run %d: %6.2f s whole (%.2f CPU s), peak RSS %d MB\n' "$tier" ffmpeg "$2" \
        "$(wall_of "$d/time")" "$cpu" "$(($(rss_of "$d/time") / 1024))"
}

for i in $(seq 1 "$runs"); do
    for tier in $tiers; do
        make_run "$tier" make "$i"
        make_run "$tier" render "$i" --no-encode
        ffmpeg_run "$tier" "$i"
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v media="$(echo "$frames / 30" | bc -l)" -v cores="$ncores" -v tiers="$tiers" '
function median(a, n,    i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{ k = $1 " " $2; n[k]++; w[k, n[k]] = $3; r[k, n[k]] = $4; m[k, n[k]] = $5; u[k, n[k]] = $6; v[k, n[k]] = $7
  if (!(k in lo) || $4 < lo[k]) lo[k] = $4
  if (!(k in hi) || $4 > hi[k]) hi[k] = $4 }
END {
    split("make render ffmpeg", ways, " ")
    nt = split(tiers, T, " ")
    for (q = 1; q <= nt; ++q) {
        for (j = 1; j <= 3; ++j) {
            t = T[q] " " ways[j]
            delete a; delete b; delete c; delete d; delete e
            for (i = 1; i <= n[t]; ++i) { a[i] = w[t, i]; b[i] = r[t, i]; c[i] = m[t, i]; d[i] = u[t, i]; e[i] = v[t, i] }
            W[t] = median(a, n[t]); R[t] = median(b, n[t]); M[t] = median(c, n[t]); U[t] = median(d, n[t])
            V[t] = median(e, n[t])
        }
        mk = T[q] " make"; rd = T[q] " render"; ff = T[q] " ffmpeg"
        printf "\ntier %s: medians over %d runs, %d cores, %.1f s of video\n", T[q], n[mk], cores, media
        printf "  %-7s %8s %8s %10s %13s %8s %10s %9s\n", "", "whole s", "xRT", "record s", "(spread)", "xRT",
            "record CPU", "peak MB"
        for (j = 1; j <= 3; ++j) {
            t = T[q] " " ways[j]
            printf "  %-7s %8.2f %8.2f %10.2f %6.2f-%-6.2f %8.2f %10.2f %9.0f   whole CPU %.2f s\n", ways[j], W[t],
                media / W[t], R[t], lo[t], hi[t], media / R[t], V[t], M[t] / 1024, U[t]
        }
        bound = (V[rd] + V[ff]) / cores
        printf "  two-core bound: (render %.2f + encode %.2f CPU s) / %d = %.2f s (%.2fx real time); make records in %.2f s, %.2fx the bound\n",
            V[rd], V[ff], cores, bound, media / bound, R[mk], R[mk] / bound
        best = R[rd] < R[ff] ? "render" : "ffmpeg"
        printf "  ratios (recording): make/render %.2f, make/ffmpeg %.2f, make/best limit (%s) %.2f\n",
            R[mk] / R[rd], R[mk] / R[ff], best, R[mk] / R[T[q] " " best]
        printf "  ratios (whole process): make/render %.2f, make/ffmpeg %.2f\n", W[mk] / W[rd], W[mk] / W[ff]
    }
}' "$results"
