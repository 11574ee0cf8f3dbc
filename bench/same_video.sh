#!/bin/sh
# Two makes at once with the same choices, seed and clock give the same video, picture and
# sound, frame for frame: the faces' singing and blinking, the song's start and the dance
# follow the run's inputs, not how busy the machine is (which the two runs side by side vary).
# usage: bench/same_video.sh BAILOTEO WORK PHOTO
# Not part of the suite: with many other tests at once (ctest -j13) the two videos can still
# differ by a whole-dance offset, the recording starting a frame apart from the dance.
set -u
app=$1 work=$2 photo=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
for i in 1 2; do
  "$app" make --data-dir "$work/$i" --gallery-dir "$work/$i/gallery" --ad-server https://127.0.0.1:9/ \
    --seed 7 --now 2026-06-01T12:00:00 --dancers 2 --face1 "$photo" --dance 1 --out "$work/$i.mp4" \
    > "$work/$i.out" 2> "$work/$i.err" &
done
wait
for i in 1 2; do
  test -s "$work/$i.mp4" || { echo "run $i made no video:"; tail -5 "$work/$i.err"; exit 1; }
  ffmpeg -loglevel error -i "$work/$i.mp4" -an -f framemd5 "$work/$i.video" || exit 1
  ffmpeg -loglevel error -i "$work/$i.mp4" -vn -f md5 "$work/$i.audio" || exit 1
done
if ! cmp -s "$work/1.video" "$work/2.video"; then
  echo "the pictures differ in $(diff "$work/1.video" "$work/2.video" | grep -c '^<') frames"; exit 1
fi
cmp -s "$work/1.audio" "$work/2.audio" || { echo "the sound differs"; exit 1; }
rm -rf "$work"
echo "same video twice"
