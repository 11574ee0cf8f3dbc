#!/bin/sh
# Pictures of every screen at every supported screen shape, laid out on contact sheets so a
# person can look them over: docs/screens/<family>-<lang>.png, one row per screen size,
# one column per screen (tools/screens/tour.script).
#
#   tools/screens/contact-sheet.sh [BUILD_DIR] [OUT_DIR]
#
# The pictures are the window's own, captured as a desktop tool captures them
# (tools/screens/window_capture.py: a real window under xvfb-run, xwd); with HEADLESS=1 they
# are the headless screen's instead (EGL). Needs the built app and ffmpeg, and for the
# window xvfb-run, xwd and python3. Takes a few minutes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
out=${2:-$root/docs/screens}
mkdir -p "$out"
out=$(cd "$out" && pwd)
app=$build/src/app/bailoteo
[ -x "$app" ] || { echo "no app at $app (build it first)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
if [ "${HEADLESS:-0}" != 1 ]; then
    for tool in xvfb-run xwd python3; do
        command -v $tool >/dev/null || { echo "$tool is needed for window pictures (or HEADLESS=1)" >&2; exit 2; }
    done
fi
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One sheet: rows of the given sizes, each picture scaled into a cell of CELL_H pixels high.
sheet() { # NAME LANG CELL_W CELL_H SIZES...
    name=$1 lang=$2 cw=$3 ch=$4
    shift 4
    rows=""
    for size in "$@"; do
        dir=$work/$lang-$size
        mkdir -p "$dir"
        # No spaces in any of these (the work folder is mktemp's).
        common="--lang $lang -q --data-dir $dir/data --gallery-dir $dir/data/gallery --ad-server https://127.0.0.1:9/ --now 2026-06-01T12:00:00"
        if [ "${HEADLESS:-0}" = 1 ]; then
            # shellcheck disable=SC2086
            (cd "$dir" && "$app" script "$here/tour.script" --screen "$size" $common >"$dir/log.txt" 2>&1)
        else
            w=${size%x*} h=${size#*x}
            # shellcheck disable=SC2086
            SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 $((w + 64))x$((h + 64))x24" \
                python3 "$here/window_capture.py" "$app" "$here/tour.script" "$size" "$dir" $common >"$dir/log.txt" 2>&1
        fi || { echo "  $size ($lang): the tour stopped early:" >&2; tail -n 3 "$dir/log.txt" >&2; }
        rm -rf "$dir/data" # the run's video and faces: only the pictures are needed
        shots=$(ls "$dir"/[0-9][0-9]-*.png 2>/dev/null | sort)
        [ -n "$shots" ] || continue
        n=$(echo "$shots" | wc -l)
        # Input 0 is the label cell; the pictures follow it.
        inputs="" filters="" i=1
        for f in $shots; do
            inputs="$inputs -i $f"
            filters="$filters[$i:v]scale=${cw}:${ch}:force_original_aspect_ratio=decrease,pad=${cw}+8:${ch}+8:(ow-iw)/2:(oh-ih)/2:color=0x202020[c$i];"
            i=$((i + 1))
        done
        stack="" j=1
        while [ $j -le "$n" ]; do stack="$stack[c$j]"; j=$((j + 1)); done
        # A label cell with the size first.
        ffmpeg -v error -y -f lavfi -i "color=c=0x202020:s=$((cw + 8))x$((ch + 8))" \
            -vf "drawtext=text='$size':fontcolor=white:fontsize=28:x=(w-tw)/2:y=(h-th)/2:fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" \
            -frames:v 1 "$dir/label.png"
        # shellcheck disable=SC2086
        ffmpeg -v error -y -i "$dir/label.png" $inputs -filter_complex \
            "${filters}[0:v]null[c0];[c0]${stack}hstack=inputs=$((n + 1))" -frames:v 1 "$dir/row.png"
        rows="$rows $dir/row.png"
    done
    [ -n "$rows" ] || return 0
    # Rows may differ in width (a short tour); pad them to the widest before stacking.
    inputs="" filters="" i=0 widest=0
    for r in $rows; do
        w=$(ffprobe -v error -select_streams v -show_entries stream=width -of csv=p=0 "$r")
        [ "$w" -gt "$widest" ] && widest=$w
    done
    for r in $rows; do
        inputs="$inputs -i $r"
        filters="$filters[$i:v]pad=$widest:ih:0:0:color=0x202020[r$i];"
        i=$((i + 1))
    done
    stack="" j=0
    while [ $j -lt $i ]; do stack="$stack[r$j]"; j=$((j + 1)); done
    if [ "$i" -gt 1 ]; then all="${filters}${stack}vstack=inputs=$i"; else all="${filters}[r0]null"; fi
    # shellcheck disable=SC2086
    ffmpeg -v error -y $inputs -filter_complex "$all" -frames:v 1 -compression_level 9 "$out/$name-$lang.png"
    echo "$out/$name-$lang.png"
}

sheet portrait en 150 300 540x1170 720x1280 540x1320 1536x2048 1000x1250
sheet landscape en 300 150 1280x720 2340x1080 2640x1080 2048x1536 900x700
sheet portrait es 150 300 540x1170 1536x2048
sheet landscape es 300 150 2340x1080 900x700
