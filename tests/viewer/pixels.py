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
  pixels.py graph IMG [SKEL] -> "lines=F ends=F junctions=F sheets=F inbar=F
      onskel=F" for the graph view, left of the legend's strip (the 110
      columns at the right edge): the shares of the pixels that are ramp
      colours (the branches), magenta (ends), black (junctions) and mid grey
      (sheet voxels); inbar: the share of the branch pixels whose colour is
      within 40 per channel of a colour of the legend's bar (1 without a
      bar); onskel: the share of them within 4 pixels of a blue pixel of the
      skeleton picture SKEL taken with the same camera (1 without SKEL).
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


def graph(path, skeleton=None):
    a = load(path)
    h, w, _ = a.shape
    view = a[:, : w - 110]
    r, g, b = view[..., 0], view[..., 1], view[..., 2]
    spread = view.max(axis=2) - view.min(axis=2)
    ends = (r > 200) & (b > 200) & (g < 80)
    junctions = (r < 30) & (g < 30) & (b < 30)
    sheets = (spread < 12) & (r > 130) & (r < 175)
    lines = (spread > 100) & ~ends
    strip = a[: h // 2, w - 110:]
    bar = strip[(strip.max(axis=2) - strip.min(axis=2)) > 100]
    inbar = 1.0
    pix = view[lines]
    if len(bar) and len(pix):
        colours = np.unique(bar, axis=0)
        near = np.zeros(len(pix), bool)
        for c in colours:
            near |= (np.abs(pix - c) <= 40).all(axis=1)
        inbar = near.mean()
    onskel = 1.0
    if skeleton and lines.any():
        s = load(skeleton)[:, : w - 110]
        blue = (s[..., 2] > s[..., 0] + 40) & (s[..., 2] > s[..., 1] + 40)
        grown = blue.copy()
        for dy in range(-4, 5):
            for dx in range(-4, 5):
                grown |= np.roll(np.roll(blue, dy, axis=0), dx, axis=1)
        onskel = grown[lines].mean()
    print("lines=%.5f ends=%.5f junctions=%.5f sheets=%.5f inbar=%.4f onskel=%.4f" %
          (lines.mean(), ends.mean(), junctions.mean(), sheets.mean(), inbar, onskel))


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
    elif cmd == "graph":
        graph(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        sys.exit("unknown command " + cmd)
