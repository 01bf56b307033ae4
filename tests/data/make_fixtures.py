#!/usr/bin/python3
"""Regenerate the test pictures from PyWavelets' sample data (Debian: python3-pywt).

ascent512.bmp  512 x 512, PyWavelets' "ascent" picture, unchanged
ascent256.bmp  256 x 256, the same picture reduced by 2 x 2 means (rounded half up)
camera256.bmp  256 x 256, PyWavelets' "camera" picture reduced the same way
All are 24-bit BMPs with the gray level in the three channels.

With --camera512 PATH it writes only the 512 x 512 "camera" picture, unchanged, to
PATH: the second photograph of scripts/bench.sh, made on demand to keep the
repository small; --aero512 PATH writes the "aero" picture the same way, the third.
"""
import struct
import sys
from pathlib import Path

import numpy as np

DATA = Path("/usr/lib/python3/dist-packages/pywt/data")
OUT = Path(__file__).resolve().parent


def load(name):
    return np.load(DATA / f"{name}.npz")["data"].astype(np.uint8)  # [row][column]


def halve(img):
    a = img.astype(np.uint32)
    s = a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2]
    return ((s + 2) // 4).astype(np.uint8)


def write_bmp(path, img):
    h, w = img.shape
    row = (w * 3 + 3) & ~3
    size = row * h
    out = bytearray(b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54))
    out += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size, 2835, 2835, 0, 0)
    for y in range(h - 1, -1, -1):
        line = np.repeat(img[y], 3).tobytes()
        out += line + b"\0" * (row - len(line))
    path.write_bytes(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("--camera512", "--aero512"):
        write_bmp(Path(sys.argv[2]), load(sys.argv[1][2:-3]))
        return 0
    ascent = load("ascent")
    write_bmp(OUT / "ascent512.bmp", ascent)
    write_bmp(OUT / "ascent256.bmp", halve(ascent))
    write_bmp(OUT / "camera256.bmp", halve(load("camera")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
