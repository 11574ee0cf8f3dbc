#!/usr/bin/env python3
"""The window shows what headless draws, and shows it opaque.

Walks a screen script (every screen of the road, tools/screens/tour.script) twice at one
size: headless, and in a real window on the fixed headless clock, so that both take each
picture at the same frame. At each picture the window holds still and is captured from
outside the way a desktop tool captures it (`xwd -id`, alpha included). Then, per screen:
every pixel of the window must be opaque, and its colours must match the headless picture
(SSIM over MIN_SSIM, by ffmpeg's ssim filter).

Runs under an X display (xvfb-run -a ...); needs xwd (x11-apps) and ffmpeg.

  window_vs_headless.py APP SCRIPT SIZE WORK_DIR [--min-ssim 0.97] [--exempt NAME ...]
                        [-- EXTRA APP OPTIONS]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

COMMON = ["-q", "--lang", "en", "--ad-server", "https://127.0.0.1:9/", "--now", "2026-06-01T12:00:00",
          "--device", "gpu=512,cores=4,mhz=2000,ram=2048"]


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


def ssim(a_path, b_path):
    res = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-i", a_path, "-i", b_path, "-lavfi",
                          "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]ssim", "-f", "null", "-"],
                         capture_output=True, text=True, check=False)
    m = re.search(r"All:([0-9.]+)", res.stderr)
    if not m:
        raise RuntimeError(f"ffmpeg gave no SSIM for {a_path}:\n{res.stderr[-800:]}")
    return float(m.group(1))


def run(args):
    for tool in ("xwd", "ffmpeg"):
        if not shutil.which(tool):
            print(f"{tool} is needed", file=sys.stderr)
            return 2
    if not os.environ.get("DISPLAY"):
        print("no X display (run under xvfb-run -a)", file=sys.stderr)
        return 2
    shutil.rmtree(args.work, ignore_errors=True)
    head_dir, win_dir = os.path.join(args.work, "headless"), os.path.join(args.work, "window")
    os.makedirs(head_dir)
    os.makedirs(win_dir)
    with open(args.script, encoding="utf-8") as f:
        script = held_script(f.read())
    script_path = os.path.join(args.work, "held.script")
    with open(script_path, "w", encoding="utf-8") as f:
        f.write(script)
    shots = re.findall(r"^\s*screenshot\s+(\S+)\.png\s*$", script, re.M)

    def launch(folder, extra):
        log = open(os.path.join(folder, "log.txt"), "w", encoding="utf-8")
        cmd = [args.app, "script", script_path, "--screen", args.size, "--data-dir",
               os.path.join(folder, "data"), "--gallery-dir", os.path.join(folder, "data", "gallery")]
        return subprocess.Popen(cmd + extra + COMMON + args.extra, cwd=folder, stdout=log,
                                stderr=subprocess.STDOUT), log

    env_note = "LP_NUM_THREADS=" + os.environ.get("LP_NUM_THREADS", "?")
    head, head_log = launch(head_dir, [])
    win, win_log = launch(win_dir, ["--window", "--fixed-step"])

    # Each hold is answered as soon as it appears; the app gives up on its own after its
    # timeout, so this loop ends when the window run ends, whatever happens to it.
    captured = []
    while True:
        for name in shots:
            wid_file = os.path.join(win_dir, name + ".wid")
            if name in captured or not os.path.exists(wid_file):
                continue
            with open(wid_file, encoding="utf-8") as f:
                wid = f.read().strip()
            out = os.path.join(win_dir, name + ".xwd")
            res = subprocess.run(["xwd", "-silent", "-id", wid, "-out", out], capture_output=True, text=True,
                                 check=False)
            if res.returncode != 0:
                print(f"{name}: xwd failed: {res.stderr.strip()}", file=sys.stderr)
            captured.append(name)
            open(os.path.join(win_dir, name + ".done"), "w", encoding="utf-8").close()
        if win.poll() is not None:
            break
        time.sleep(0.05)
    head.wait()
    head_log.close()
    win_log.close()

    failures = []
    for who, proc, folder in (("headless", head, head_dir), ("window", win, win_dir)):
        if proc.returncode != 0:
            with open(os.path.join(folder, "log.txt"), encoding="utf-8", errors="replace") as f:
                tail = "".join(f.readlines()[-5:])
            failures.append(f"the {who} run failed (exit {proc.returncode}):\n{tail}")

    width, height = (int(v) for v in args.size.split("x"))
    print(f"{'screen':32} {'SSIM':>7} {'opaque':>8}")
    for name in shots:
        head_png = os.path.join(head_dir, name + ".png")
        xwd = os.path.join(win_dir, name + ".xwd")
        if not os.path.exists(head_png) or not os.path.exists(xwd):
            failures.append(f"{name}: no {'headless picture' if not os.path.exists(head_png) else 'window capture'}")
            continue
        w, h, rgb, alpha = read_xwd(xwd)
        if (w, h) != (width, height):
            failures.append(f"{name}: the window is {w}x{h}, not {width}x{height}")
            continue
        see_through = sum(1 for v in alpha if v != 255) if min(alpha) != 255 else 0
        ppm = os.path.join(win_dir, name + ".ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
        score = ssim(head_png, ppm)
        exempt = name in args.exempt
        print(f"{name:32} {score:7.4f} {100.0 * (1 - see_through / (w * h)):7.2f}%" +
              ("  (exempt from SSIM)" if exempt else ""))
        if see_through:
            failures.append(f"{name}: {see_through} of the window's pixels are not opaque (min alpha {min(alpha)})")
        if score < args.min_ssim and not exempt:
            failures.append(f"{name}: the window differs from headless (SSIM {score:.4f} < {args.min_ssim})")
    if failures:
        print(f"FAILED ({env_note}):\n  " + "\n  ".join(failures), file=sys.stderr)
        print(f"pictures kept in {args.work}", file=sys.stderr)
        return 1
    print(f"{len(shots)} screens: the window matches headless, every pixel opaque")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("app")
    p.add_argument("script")
    p.add_argument("size")
    p.add_argument("work")
    p.add_argument("--min-ssim", type=float, default=0.97)
    p.add_argument("--exempt", nargs="*", default=[])
    p.add_argument("extra", nargs="*")
    return run(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
