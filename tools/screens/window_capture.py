#!/usr/bin/env python3
"""Pictures of the app's window as the desktop shows it.

Runs a screen script in a real window (under an X display; xvfb-run -a gives one) on the
fixed headless clock, and at every `screenshot NAME.png` of the script holds the window
still and captures it from outside with `xwd -id`, alpha included, as a desktop tool does.

As a tool: window_capture.py APP SCRIPT SIZE FOLDER [APP OPTIONS...] runs the script in
FOLDER and writes each capture over the script's own NAME.png there (so a contact sheet of
FOLDER shows the window's pixels). Exit code: the app's.
"""
import os
import re
import struct
import subprocess
import sys
import time


def held_script(text):
    """The script with a hold after every picture, so the window can be captured there."""
    out = []
    for line in text.splitlines():
        out.append(line)
        m = re.match(r"\s*screenshot\s+(\S+)\.png\s*$", line)
        if m:
            out.append("window-hold " + m.group(1) + " 120")
    return "\n".join(out) + "\n"


def read_xwd(path):
    """(width, height, rgb bytes, alpha bytes) of a 32-bit TrueColor xwd file."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    (header_size, _version, _format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_rgb,
     _colormap_entries, ncolors, _ww, _wh, _wx, _wy, _border) = header
    if bits_per_pixel != 32:
        raise ValueError(f"{path}: {bits_per_pixel} bits a pixel (depth {depth}); only 32 is read")
    pixels = data[header_size + ncolors * 12:]
    if len(pixels) < bytes_per_line * height:
        raise ValueError(f"{path}: {len(pixels)} bytes of pixels, {bytes_per_line * height} expected")

    # Byte offset of a mask's channel inside a pixel, in the file's byte order.
    def offset(mask):
        shift = (mask & -mask).bit_length() - 1
        return shift // 8 if byte_order == 0 else 3 - shift // 8

    r, g, b = offset(red_mask), offset(green_mask), offset(blue_mask)
    a = ({0, 1, 2, 3} - {r, g, b}).pop()
    rows = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + width * 4] for y in range(height))
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rows[r::4], rows[g::4], rows[b::4]
    return width, height, bytes(rgb), rows[a::4]



def shots_of(script_text):
    return re.findall(r"^\s*screenshot\s+(\S+)\.png\s*$", script_text, re.M)


def run_window(app, script_path, size, folder, options, log_path):
    """Runs the held script in a window in `folder`, capturing every hold into NAME.xwd.
    Returns (exit code, names captured)."""
    with open(script_path, encoding="utf-8") as f:
        shots = shots_of(f.read())
    cmd = [app, "script", script_path, "--window", "--fixed-step", "--screen", size] + options
    with open(log_path, "w", encoding="utf-8") as log:
        proc = subprocess.Popen(cmd, cwd=folder, stdout=log, stderr=subprocess.STDOUT)
        # Each hold is answered as soon as it appears; the app gives up on its own after its
        # timeout, so this loop ends when the run ends, whatever happens to it.
        captured = []
        while True:
            for name in shots:
                wid_file = os.path.join(folder, name + ".wid")
                if name in captured or not os.path.exists(wid_file):
                    continue
                with open(wid_file, encoding="utf-8") as f:
                    wid = f.read().strip()
                out = os.path.join(folder, name + ".xwd")
                res = subprocess.run(["xwd", "-silent", "-id", wid, "-out", out], capture_output=True,
                                     text=True, check=False)
                if res.returncode != 0:
                    print(f"{name}: xwd failed: {res.stderr.strip()}", file=sys.stderr)
                captured.append(name)
                open(os.path.join(folder, name + ".done"), "w", encoding="utf-8").close()
            if proc.poll() is not None:
                break
            time.sleep(0.05)
    return proc.returncode, captured


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    app, script, size, folder = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    with open(script, encoding="utf-8") as f:
        held = held_script(f.read())
    held_path = os.path.join(folder, "held.script")
    with open(held_path, "w", encoding="utf-8") as f:
        f.write(held)
    rc, captured = run_window(os.path.abspath(app), held_path, size, folder, sys.argv[5:],
                              os.path.join(folder, "window-log.txt"))
    for name in captured:
        xwd = os.path.join(folder, name + ".xwd")
        if not os.path.exists(xwd):
            continue
        w, h, rgb, _alpha = read_xwd(xwd)
        ppm = os.path.join(folder, name + ".ppm")
        write_ppm(ppm, w, h, rgb)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", ppm, os.path.join(folder, name + ".png")], check=False)
        for extra in (".ppm", ".xwd", ".wid", ".done"):
            try:
                os.remove(os.path.join(folder, name + extra))
            except OSError:
                pass
    return rc


if __name__ == "__main__":
    sys.exit(main())
