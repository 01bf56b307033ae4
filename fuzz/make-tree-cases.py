#!/usr/bin/env python3
"""Writes the quadtree files whose node count and split flags disagree (and one an
interrupted encoding leaves, which must still load) into the regression folders of the
.fci fuzz targets: python3 fuzz/make-tree-cases.py"""
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Bits:
    """Values least significant bit first, filling each byte from bit 7 down."""

    def __init__(self):
        self.out, self.acc, self.count = bytearray(), 0, 0

    def put(self, n, v):
        for i in range(n):
            self.acc = (self.acc << 1) | ((v >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                self.acc = self.count = 0
        return self

    def leaf(self, index_bits, index=0):
        return self.put(1, 1).put(index_bits, index).put(5, 1).put(8, 2).put(3, 0)

    def done(self):
        if self.count:
            self.out.append(self.acc << (8 - self.count))
        return bytes(self.out)


def quad(width, height, qmin, qmax, count):
    b = Bits().put(4, 1).put(4, qmin).put(4, qmax).put(32, count)
    return b


def body(width, height, bits):
    return bytes([0xFC, 3]) + width.to_bytes(2, "little") + height.to_bytes(2, "little") + bits.done()


def cases():
    # 16 x 16, level 2 alone: 16 top-level blocks of side 4 (2 index bits a leaf).
    yield "split-flag-at-the-smallest-level-read-from-padding", body(16, 16, quad(16, 16, 2, 2, 1).put(1, 0))
    b = quad(16, 16, 2, 2, 15)
    for _ in range(15):
        b.leaf(2)
    yield "sixteen-leaves-cut-to-fifteen", body(16, 16, b)
    # Levels 2..3: 4 top-level blocks of side 8 (0 index bits), node 0 split into 4..7.
    b = quad(16, 16, 2, 3, 6).put(1, 0)
    for _ in range(3):
        b.leaf(0)
    b.leaf(2).leaf(2)
    yield "count-cuts-the-children-of-a-split", body(16, 16, b)
    b = quad(16, 16, 2, 3, 12).put(1, 0)
    for _ in range(3):
        b.leaf(0)
    b.put(1, 0)
    for _ in range(7):
        b.leaf(2)
    yield "split-at-the-smallest-level-with-its-children-read", body(16, 16, b)
    # Valid: an encoding stopped at the smallest level stores its unreached nodes as
    # splits whose children lie beyond the count.
    b = quad(16, 16, 2, 3, 8).put(1, 0)
    for _ in range(3):
        b.leaf(0)
    b.leaf(2)
    for _ in range(3):
        b.put(1, 0)
    yield "stopped-at-the-smallest-level-loads", body(16, 16, b)


def main():
    for target in ("fuzz_fci", "fuzz_study"):
        folder = os.path.join(ROOT, "tests", "fuzz", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in cases():
            with open(os.path.join(folder, "quadtree-" + name + ".fci"), "wb") as f:
                f.write(zlib.compress(data, 9))


if __name__ == "__main__":
    main()
