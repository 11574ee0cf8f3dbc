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
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "screens"))
from window_capture import held_script, read_xwd, run_window, shots_of, write_ppm  # noqa: E402

COMMON = ["-q", "--lang", "en", "--ad-server", "https://127.0.0.1:9/", "--now", "2026-06-01T12:00:00",
          "--device", "gpu=512,cores=4,mhz=2000,ram=2048"]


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
    shots = shots_of(script)

    def options(folder):
        return ["--data-dir", os.path.join(folder, "data"), "--gallery-dir",
                os.path.join(folder, "data", "gallery")] + COMMON + args.extra

    env_note = "LP_NUM_THREADS=" + os.environ.get("LP_NUM_THREADS", "?")
    # Both at once: the fixed clock makes them draw the same frames whatever the load.
    with open(os.path.join(head_dir, "log.txt"), "w", encoding="utf-8") as head_log:
        head = subprocess.Popen([args.app, "script", script_path, "--screen", args.size] + options(head_dir),
                                cwd=head_dir, stdout=head_log, stderr=subprocess.STDOUT)
        win_rc, _captured = run_window(args.app, script_path, args.size, win_dir, options(win_dir),
                                       os.path.join(win_dir, "log.txt"))
        head.wait()

    failures = []
    for who, rc, folder in (("headless", head.returncode, head_dir), ("window", win_rc, win_dir)):
        if rc != 0:
            with open(os.path.join(folder, "log.txt"), encoding="utf-8", errors="replace") as f:
                tail = "".join(f.readlines()[-5:])
            failures.append(f"the {who} run failed (exit {rc}):\n{tail}")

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
        write_ppm(ppm, w, h, rgb)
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
    # Some hundred megabytes of pictures: kept only when something failed.
    shutil.rmtree(args.work, ignore_errors=True)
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
