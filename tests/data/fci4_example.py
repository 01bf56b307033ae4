#!/usr/bin/python3
"""Works out, independently of the C++ coder, the bytes of two small .fci type 4 examples
that tests/compression/test_fci_adaptive.cpp pins: three bits through the range coder, and
the body of a tiny code with every syntax element. It follows the format as written in
src/compression/uFciAdaptive.h and the coder's contract in src/compression/uRangeCoder.h.

    tests/data/fci4_example.py       prints both byte strings as C++ initialisers
"""


class Model:
    def __init__(self):
        self.p0, self.seen = 32768, 0

    def update(self, bit):
        step = 65536 // (self.seen + 2)
        target = 0 if bit else 65536
        d = (target - self.p0) * step
        d = -((-d) // 65536) if d < 0 else d // 65536  # towards zero
        self.p0 = min(max(self.p0 + d, 64), 65536 - 64)
        self.seen = min(self.seen + 1, 30)


class Encoder:
    def __init__(self):
        self.out, self.low, self.range = [], 0, 0xFFFFFFFF
        self.cache, self.has_cache, self.pending = 0, False, 0

    def bit(self, bit, p0):
        bound = (self.range >> 16) * p0
        if bit:
            self.low += bound
            self.range -= bound
        else:
            self.range = bound
        while self.range < 1 << 24:
            self.range = (self.range << 8) & 0xFFFFFFFF
            self.shift()

    def shift(self):
        if self.low < 0xFF000000 or self.low >= 1 << 32:
            carry = self.low >> 32
            if self.has_cache:
                self.out.append((self.cache + carry) & 0xFF)
            self.out += [(0xFF + carry) & 0xFF] * self.pending
            self.pending = 0
            self.cache, self.has_cache = (self.low >> 24) & 0xFF, True
        else:
            self.pending += 1
        self.low = (self.low & 0x00FFFFFF) << 8

    def finish(self):
        for _ in range(5):
            self.shift()
        return self.out


class Coder:
    def __init__(self):
        self.enc, self.models = Encoder(), {}

    def bit(self, name, bit):
        m = self.models.setdefault(name, Model())
        self.enc.bit(bit, m.p0)
        m.update(bit)

    def bypass(self, bit):
        self.enc.bit(bit, 32768)

    def signed(self, name, v):
        self.bit(name + ".zero", 1 if v == 0 else 0)
        if v == 0:
            return
        self.bit(name + ".sign", 1 if v < 0 else 0)
        m = abs(v)
        b = m.bit_length() - 1
        for i in range(b):
            self.bit(f"{name}.prefix{min(i, 15)}", 1)
        self.bit(f"{name}.prefix{min(b, 15)}", 0)
        for i in range(b - 1, -1, -1):
            if i == b - 1:
                self.bit(f"{name}.lead{b}", (m >> i) & 1)
            else:
                self.bypass((m >> i) & 1)


# Isometry code -> (transpose, flip x, flip y), as the quadtree decoder applies them.
FLAGS = [(0, 0, 0), (1, 1, 0), (0, 1, 1), (1, 0, 1), (1, 0, 0), (0, 0, 1), (1, 1, 1), (0, 1, 0)]


def size_class(w, h):
    return min(7, ((w * h).bit_length() - 1) // 2)


def code_tree(width, height, hd, nodes):
    """The range-coded stream of `nodes` (dicts in pre-order) under header `hd`."""
    c = Coder()
    cols = [None] * width  # (gray, flat, width) of the last leaf over each column
    rows = [None] * height
    it = iter(nodes)

    def node(x, y, w, h):
        n = next(it)
        assert (n["x"], n["y"], n["w"], n["h"]) == (x, y, w, h)
        cls = size_class(w, h)
        can_v = w >= 2 << hd["m"] and 2 * h <= w << hd["a"]
        can_h = h >= 2 << hd["m"] and 2 * w <= h << hd["a"]
        if can_v or can_h:
            finer = (y > 0 and cols[x][2] < w) + (x > 0 and rows[y][2] < h)
            c.bit(f"split{cls}.{finer}", 0 if n["leaf"] else 1)
            if not n["leaf"] and can_v and can_h:
                c.bit(f"direction{cls}", 1 if n["vertical"] else 0)
        if not n["leaf"]:
            if n["vertical"]:
                f = (w + 1) // 2
                node(x, y, f, h)
                node(x + f, y, w - f, h)
            else:
                f = (h + 1) // 2
                node(x, y, w, f)
                node(x, y + f, w, h - f)
            return
        grays = ([cols[i][0] for i in range(x, x + w)] if y > 0 else []) + (
            [rows[j][0] for j in range(y, y + h)] if x > 0 else [])
        g = (2 * sum(grays) + len(grays)) // (2 * len(grays)) if grays else 128
        spread = max(grays) - min(grays) if grays else 0
        act = 0 if spread <= 2 else 1 if spread <= 10 else 2 if spread <= 30 else 3
        step = hd["s"][cls]
        top = (255 + step - 1) // step
        p = min((g + step // 2) // step, top)
        c.signed(f"mean{cls}.{act}", n["q"] - p)
        k = n.get("k", 0)
        if 2 * w <= width and 2 * h <= height:
            flat = (y > 0 and cols[x][1]) + (x > 0 and rows[y][1])
            c.bit(f"scaleZero{cls}.{flat}", 1 if k == 0 else 0)
            if k != 0:
                c.bit(f"scaleSign{cls}", 1 if k < 0 else 0)
                for i in range(1, hd["K"]):
                    more = abs(k) > i
                    c.bit(f"scaleMagnitude{cls}.{i - 1}", 1 if more else 0)
                    if not more:
                        break
        if k != 0:
            t, fx, fy = FLAGS[n["iso"]]
            if w == h:
                c.bit(f"isoTranspose{cls}", t)
            c.bit(f"isoFlipX{cls}.{t}", fx)
            c.bit(f"isoFlipY{cls}.{2 * t + fx}", fy)
            for axis, pos, side, pic, d in ((0, x, w, width, n["dx"]), (1, y, h, height, n["dy"])):
                base = min(max(pos - side // 2, 0), pic - 2 * side)
                s = max(1, side >> hd["P"])
                assert (d - base) % s == 0
                c.signed(f"offset{axis}.{cls}", (d - base) // s)
        gray = min(n["q"] * step, 255)
        for i in range(x, x + w):
            cols[i] = (gray, k == 0, w)
        for j in range(y, y + h):
            rows[j] = (gray, k == 0, h)

    top = 1 << hd["T"]
    for y in range(0, height, top):
        for x in range(0, width, top):
            node(x, y, min(top, width - x), min(top, height - y))
    return c.enc.finish()


def three_bits():
    e = Encoder()
    for bit in (0, 1, 1):
        m = Model()
        e.bit(bit, m.p0)
    return e.finish()


# The tiny code of the tests: a 4 x 4 picture in four top-level blocks of 2 x 2.
HEADER = {"T": 1, "m": 0, "a": 1, "s": [1, 3, 1, 1, 1, 1, 1, 1], "K": 2, "S": 1, "P": 0, "F": 0}
NODES = [
    {"x": 0, "y": 0, "w": 2, "h": 2, "leaf": True, "q": 40, "k": 1, "iso": 1, "dx": 0, "dy": 0},
    {"x": 2, "y": 0, "w": 2, "h": 2, "leaf": False, "vertical": False},
    {"x": 2, "y": 0, "w": 2, "h": 1, "leaf": True, "q": 90},
    {"x": 2, "y": 1, "w": 2, "h": 1, "leaf": True, "q": 7, "k": -2, "iso": 7, "dx": 0, "dy": 2},
    {"x": 0, "y": 2, "w": 2, "h": 2, "leaf": True, "q": 42},
    {"x": 2, "y": 2, "w": 2, "h": 2, "leaf": True, "q": 0, "k": 2, "iso": 6, "dx": 0, "dy": 0},
]


def body():
    hd = HEADER
    out = [0xFC, 4, 4, 0, 4, 0, hd["T"], hd["m"], hd["a"], *hd["s"], hd["K"], hd["S"], hd["P"], hd["F"]]
    out += list(len(NODES).to_bytes(4, "little"))
    return out + code_tree(4, 4, hd, NODES)


def cpp(values):
    return "{" + ", ".join(f"0x{v:02X}" for v in values) + "}"


if __name__ == "__main__":
    print("three bits:", cpp(three_bits()))
    print("tiny body: ", cpp(body()))
