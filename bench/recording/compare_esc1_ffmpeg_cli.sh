#!/usr/bin/env bash
# 30 s of "ESC_1" at tier 360: recorded by the app headless, then its 900 pictures encoded
# by the app's encoder alone and by the ffmpeg command line with the same settings
# (bench/media/compare_ffmpeg_cli.sh, fed the captured pictures instead of its synthetic
# scene). Everything runs pinned to two cores, as on a phone's budget.
# Usage: compare_esc1_ffmpeg_cli.sh BUILD_DIR [PRESET=superfast]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
preset=${2:-superfast}
here=$(cd "$(dirname "$0")" && pwd)
raw=$(mktemp /tmp/bailo-esc1-XXXXXX.rgba)
fake=$(mktemp -d /tmp/bailo-esc1-cli-XXXXXX)
trap 'rm -rf "$raw" "$fake"' EXIT
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe} LP_NUM_THREADS=${LP_NUM_THREADS:-2}
taskset -c 0,1 "$build/bench/recording/bench_recording" "$raw"
# The comparison script reads its pictures from BUILD_DIR/bench/media/bench_media_frames.
mkdir -p "$fake/bench/media"
printf '#!/bin/sh\nexec cat "%s"\n' "$raw" > "$fake/bench/media/bench_media_frames"
chmod +x "$fake/bench/media/bench_media_frames"
bash "$here/../media/compare_ffmpeg_cli.sh" "$fake" "$preset"
