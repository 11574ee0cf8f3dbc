#!/usr/bin/env bash
# Encodes the recorder benchmark's scene (900 frames, 360x780, 30 fps, + 30 s of 440 Hz
# stereo) with the ffmpeg command line and the same encoder settings, pinned to two cores.
# Compare its frames/s with bench_media's BM_Record30s (run as: taskset -c 0,1 bench_media).
# Usage: compare_ffmpeg_cli.sh BUILD_DIR [PRESET=veryfast]
set -euo pipefail
build=${1:?build dir}
preset=${2:-veryfast}
frames=900
out=$(mktemp /tmp/bailo-cli-XXXXXX.mp4)
trap 'rm -f "$out"' EXIT
start=$(date +%s.%N)
taskset -c 0,1 bash -c "'$build/bench/media/bench_media_frames' $frames 360 780 | ffmpeg -v error -y \
  -f rawvideo -pix_fmt rgba -s 360x780 -r 30 -i - \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 -ac 2 \
  -c:v libx264 -preset $preset -b:v 5909760 -g 90 -threads 2 -pix_fmt yuv420p \
  -c:a aac -b:a 128k -movflags +faststart '$out'"
end=$(date +%s.%N)
secs=$(echo "$end - $start" | bc -l)
printf 'ffmpeg CLI, preset %s: %d frames in %.2f s = %.0f frames/s (%.1fx real time), %s bytes\n' \
  "$preset" "$frames" "$secs" "$(echo "$frames / $secs" | bc -l)" "$(echo "$frames / $secs / 30" | bc -l)" "$(stat -c %s "$out")"
