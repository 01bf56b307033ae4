#!/usr/bin/python3
"""The rate-distortion table of Adaptive RD (.fci type 4) against JPEG and Quadtree RD.

For each 512 x 512 photograph and each target size (8, 16, 24 and 32 KB: 0.25 to 1 bit
per pixel), the bytes and decoded PSNR of
  - Adaptive RD:      vortanex-cli encode --method adaptive-rd --target-bytes T
  - Quadtree RD:      vortanex-cli encode --method quadtree-rd --target-bytes T (type 3)
  - JPEG baseline:    vortanex-cli jpeg, the largest quality 1..100 within T bytes
  - JPEG optimised:   cjpeg -grayscale -optimize (libjpeg-turbo-progs), the same way
with the encoding times of the two fractal methods (all cores), then per picture the
Bjontegaard-delta PSNR of Adaptive RD against each (the classic measure: a cubic through
each method's four points of PSNR over log10 of the bytes, the mean difference over the
rates both cover) and its mean and least over the pictures.

The photographs, with their licences as their packages state them (nothing is kept):
  PyWavelets (python3-pywt, MIT): ascent (public domain), camera (free to use), aero
  (shipped without a note of its origin);
  scikit-image (python3-skimage, BSD-3-Clause): astronaut (public domain, NASA), brick,
  grass and gravel (CC0). Colour astronaut is converted to gray (skimage rgb2gray).
  scikit-image's moon is left out: its docstring states no licence of its own.

    scripts/adaptive-table.py [BUILD_DIR] [PICTURE ...]    (default build/, every picture)
Prints a Markdown table and the BD summary. Needs numpy, scikit-image and cjpeg.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "data"))
from make_fixtures import load, write_bmp  # noqa: E402

TARGETS = [8192, 16384, 24576, 32768]
PYWT = ["ascent", "camera", "aero"]
SKIMAGE = ["astronaut", "brick", "grass", "gravel"]
LICENCES = {"ascent": "public domain", "camera": "free to use", "aero": "MIT (PyWavelets)",
            "astronaut": "public domain", "brick": "CC0", "grass": "CC0", "gravel": "CC0"}


def picture(name):
    if name in PYWT:
        return load(name)
    import skimage.color
    import skimage.io
    data = Path("/usr/lib/python3/dist-packages/skimage/data") / f"{name}.png"
    img = skimage.io.imread(data)
    if img.ndim == 3:
        img = np.round(skimage.color.rgb2gray(img) * 255.0)
    return img.astype(np.uint8)


class Table:
    def __init__(self, cli, work):
        self.cli, self.work = cli, work

    def run(self, *args):
        out = subprocess.run([self.cli, "--json", *args], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: {out.stderr.strip()}")
        return json.loads(out.stdout)

    def psnr(self, source, other):
        return self.run("compare", str(source), str(other))["psnr"]

    def fractal(self, bmp, method, target):
        fci = self.work / f"{method}.fci"
        e = self.run("encode", str(bmp), str(fci), "--method", method, "--target-bytes", str(target))
        return e["fileSize"], self.psnr(bmp, fci), e["milliseconds"]

    def jpeg(self, bmp, target, optimised):
        """The largest quality whose file is within `target` bytes: (bytes, psnr, quality)."""
        out = self.work / "j.jpg"

        def write(q):
            if optimised:
                with open(out, "wb") as f:
                    subprocess.run(["cjpeg", "-grayscale", "-optimize", "-quality", str(q), str(bmp)], stdout=f,
                                   stderr=subprocess.DEVNULL, check=True)
            else:
                self.run("jpeg", str(bmp), str(out), "--quality", str(q))
            return out.stat().st_size

        low, high, best = 1, 100, None
        while low <= high:
            q = (low + high) // 2
            if write(q) <= target:
                best, low = q, q + 1
            else:
                high = q - 1
        if best is None:
            return None
        size = write(best)
        return size, self.psnr(bmp, out), best


def bd_psnr(rate_a, psnr_a, rate_b, psnr_b):
    """Mean PSNR of b minus a over the log-rate range both cover (cubic fits)."""
    la, lb = np.log10(np.asarray(rate_a, float)), np.log10(np.asarray(rate_b, float))
    fa, fb = np.polyint(np.polyfit(la, psnr_a, 3)), np.polyint(np.polyfit(lb, psnr_b, 3))
    lo, hi = max(la.min(), lb.min()), min(la.max(), lb.max())
    area = (np.polyval(fb, hi) - np.polyval(fb, lo)) - (np.polyval(fa, hi) - np.polyval(fa, lo))
    return area / (hi - lo)


def main():
    args = sys.argv[1:]
    build = Path(args.pop(0)) if args and not (args[0] in PYWT + SKIMAGE) else ROOT / "build"
    cli = build / "vortanex-cli"
    if not cli.exists():
        sys.exit(f"build {cli} first (cmake --build {build} --target vortanex-cli)")
    names = args or PYWT + SKIMAGE
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        table = Table(str(cli), work)
        print("| picture | target | Adaptive RD bytes | dB | ms | Quadtree RD bytes | dB | ms "
              "| JPEG bytes (q) | dB | JPEG opt. bytes (q) | dB |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|")
        summary = []
        for name in names:
            bmp = work / f"{name}.bmp"
            write_bmp(bmp, picture(name))
            points = {"adaptive": [], "quadtree": [], "jpeg": [], "optimised": []}
            for target in TARGETS:
                a = table.fractal(bmp, "adaptive-rd", target)
                q = table.fractal(bmp, "quadtree-rd", target)
                j = table.jpeg(bmp, target, False)
                o = table.jpeg(bmp, target, True)
                points["adaptive"].append(a[:2])
                points["quadtree"].append(q[:2])
                if j:
                    points["jpeg"].append(j[:2])
                if o:
                    points["optimised"].append(o[:2])
                cell = lambda p: f"{p[0]} ({p[2]}) | {p[1]:.2f}" if p else "- | -"  # noqa: E731
                print(f"| {name} | {target} | {a[0]} | {a[1]:.2f} | {a[2]} | {q[0]} | {q[1]:.2f} | {q[2]} "
                      f"| {cell(j)} | {cell(o)} |")
            ra, pa = zip(*points["adaptive"])
            row = [name]
            for other in ("optimised", "jpeg", "quadtree"):
                ro, po = zip(*points[other]) if len(points[other]) >= 4 else ((), ())
                row.append(bd_psnr(ro, po, ra, pa) if ro else float("nan"))
            summary.append(row)
        print()
        print("| picture | licence | BD-PSNR vs JPEG optimised | vs JPEG baseline | vs Quadtree RD |")
        print("|---|---|---|---|---|")
        for name, bo, bj, bq in summary:
            print(f"| {name} | {LICENCES[name]} | {bo:+.2f} dB | {bj:+.2f} dB | {bq:+.2f} dB |")
        values = np.array([row[1:] for row in summary])
        print(f"| mean | | {values[:, 0].mean():+.2f} dB | {values[:, 1].mean():+.2f} dB "
              f"| {values[:, 2].mean():+.2f} dB |")
        print(f"| least | | {values[:, 0].min():+.2f} dB | {values[:, 1].min():+.2f} dB "
              f"| {values[:, 2].min():+.2f} dB |")


if __name__ == "__main__":
    main()
