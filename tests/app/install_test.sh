#!/bin/sh
# `cmake --install` into a temporary root, then the installed binary run from a folder outside
# the source tree and the build: its version, and a short headless script to the splash.
#   install_test.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local > "$work/install.log"
prefix="$work/root/usr/local"
for f in bin/bailoteo share/applications/bailoteo.desktop share/icons/hicolor/48x48/apps/bailoteo.png \
         share/icons/hicolor/128x128/apps/bailoteo.png share/icons/hicolor/256x256/apps/bailoteo.png; do
  test -s "$prefix/$f" || { echo "install_test: $f was not installed" >&2; exit 1; }
done
# A PNG each, not an empty or foreign file.
for size in 48 128 256; do
  head -c 8 "$prefix/share/icons/hicolor/${size}x${size}/apps/bailoteo.png" | od -An -tx1 | grep -q "89 50 4e 47 0d 0a 1a 0a" ||
    { echo "install_test: the ${size}x${size} icon is no PNG" >&2; exit 1; }
done
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/bailoteo.desktop"
fi
cd "$work"
"$prefix/bin/bailoteo" --version | grep -q '^bailoteo [0-9]' || { echo "install_test: no version" >&2; exit 1; }
printf 'wait-scene 1_Splash 30\nscreenshot splash.png\n' > smoke.script
"$prefix/bin/bailoteo" script smoke.script --data-dir "$work/data" --gallery-dir "$work/data/gallery" -q \
  --ad-server https://127.0.0.1:9/
test -s splash.png || { echo "install_test: the installed app drew no splash" >&2; exit 1; }
echo "install_test: installed into $prefix and ran from $work"
