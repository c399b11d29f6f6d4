"""Compares two pictures pixel by pixel, for tests/snapshot_test.sh.

  compare.py A B  -> "differ=F maxdiff=N": the fraction of pixels whose
      colour differs by more than 16 in some channel, and the largest channel
      difference. Pictures of different sizes give differ=1.
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


a, b = load(sys.argv[1]), load(sys.argv[2])
if a.shape != b.shape:
    print("differ=1.0 maxdiff=255")
else:
    d = np.abs(a - b).max(axis=2)
    print("differ=%.6f maxdiff=%d" % ((d > 16).mean(), d.max()))
