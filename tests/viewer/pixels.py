"""Pixel checks on window screenshots, for tests/viewer_window_test.sh.

  pixels.py stats IMG        -> "blue=F white=F other=F shades=N"
      blue: lit blue-cube pixels (blue well above red and green); white: the
      background; other: coloured pixels that are neither (the ramp colours of
      the importance view); shades: distinct blue levels among blue pixels.
  pixels.py diff A B         -> fraction of pixels whose colour differs by
      more than 24 in any channel.
  pixels.py floats VALUES... -> the importance threshold lines for a sequence
      of +1/-1 steps, computed in single precision (see the key handler).
  pixels.py extent IMG       -> "x=F y=F cx=F cy=F": the share of the width
      and of the height that the non-white pixels span, and their centre as a
      share of those sizes.
  pixels.py hues IMG         -> how many of the ramp's hues (blue, cyan,
      green, yellow, red) each colour at least 0.02% of the pixels.
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def stats(path):
    a = load(path)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    blue = (b > r + 40) & (b > g + 40)
    white = (r > 240) & (g > 240) & (b > 240)
    other = ~blue & ~white & ((np.abs(r - g) > 40) | (np.abs(g - b) > 40) | (np.abs(r - b) > 40))
    shades = len(np.unique(b[blue]))
    print("blue=%.5f white=%.5f other=%.5f shades=%d" % (blue.mean(), white.mean(), other.mean(), shades))


def diff(p, q):
    a, b = load(p), load(q)
    if a.shape != b.shape:
        print("1.0")
        return
    print("%.5f" % (np.abs(a - b).max(axis=2) > 24).mean())


def floats(steps):
    step = np.float32(1e-5)
    thr = step
    for s in steps:
        if int(s) > 0:
            thr = np.float32(thr + step)
        else:
            thr = np.float32(thr - step)
            if thr < step:
                thr = step
        print("Importance thr: %.7e" % float(thr))


def extent(path):
    a = load(path)
    h, w, _ = a.shape
    ink = ~((a[..., 0] > 240) & (a[..., 1] > 240) & (a[..., 2] > 240))
    ys, xs = np.nonzero(ink)
    if len(xs) == 0:
        print("x=0 y=0 cx=0 cy=0")
        return
    print("x=%.4f y=%.4f cx=%.4f cy=%.4f" % ((xs.max() - xs.min() + 1) / w, (ys.max() - ys.min() + 1) / h,
                                             (xs.max() + xs.min() + 1) / 2 / w, (ys.max() + ys.min() + 1) / 2 / h))


def hues(path):
    a = load(path)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    lit = np.maximum(np.maximum(r, g), b) - np.minimum(np.minimum(r, g), b) > 60
    families = [
        (b > r + 60) & (b > g + 60),                      # blue
        (g > r + 60) & (b > r + 60) & (np.abs(g - b) < 60),  # cyan
        (g > r + 60) & (g > b + 60),                      # green
        (r > b + 60) & (g > b + 60) & (np.abs(r - g) < 60),  # yellow
        (r > g + 60) & (r > b + 60),                      # red
    ]
    print(sum(1 for f in families if (f & lit).mean() > 0.0002))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "stats":
        stats(sys.argv[2])
    elif cmd == "diff":
        diff(sys.argv[2], sys.argv[3])
    elif cmd == "floats":
        floats(sys.argv[2:])
    elif cmd == "extent":
        extent(sys.argv[2])
    elif cmd == "hues":
        hues(sys.argv[2])
    else:
        sys.exit("unknown command " + cmd)
