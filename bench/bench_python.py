#!/usr/bin/python3
"""The Python module's calling overhead, against the engine's in-process benchmark of the same
work (bench/bench_decode_compare.cpp), side by side on one core:

  vortanex Code.decode() of the 512 x 512 photograph's Quadtree code (the window's defaults,
  8 iterations, zoom 1)                        vs BM_Decode
  vortanex.compare() of the photograph and that decoding (RMSE, PSNR, SSIM and the
  difference picture, as arrays in and out)    vs BM_CompareMeasures

    /usr/bin/python3 bench/bench_python.py [BUILD_DIR] [--rounds N] [--core C]

BUILD_DIR (default build) holds python/vortanex and bench/vortanex_bench. Each round runs
the C++ case, then the Python one; the table gives the minima over the rounds of wall and
CPU time per call and the ratios Python / C++ (1.0 = no overhead).
"""

import argparse
import csv
import io
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpp_case(bench, name):
    """Wall and CPU milliseconds per iteration of one Google Benchmark case."""
    out = subprocess.run([bench, f"--benchmark_filter=^{name}$", "--benchmark_format=csv",
                          "--benchmark_min_time=0.3"], capture_output=True, text=True, check=True).stdout
    for row in csv.DictReader(io.StringIO(out[out.index("name,"):])):
        if row["name"] == name:
            if row["error_occurred"] == "true":
                sys.exit(f"{name}: {row['error_message']}")
            return float(row["real_time"]), float(row["cpu_time"])
    sys.exit(f"{name} did not run")


def python_case(call, seconds=0.3):
    """Wall and CPU milliseconds per call, over at least `seconds` of calls after a warm-up."""
    for _ in range(3):
        call()
    calls, wall0, cpu0 = 0, time.perf_counter(), time.process_time()
    while time.perf_counter() - wall0 < seconds:
        call()
        calls += 1
    return (time.perf_counter() - wall0) * 1e3 / calls, (time.process_time() - cpu0) * 1e3 / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=0, help="the one core both sides run on")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import vortanex

    os.sched_setaffinity(0, {args.core})  # the benchmark below inherits it
    bench = os.path.join(args.build, "bench", "vortanex_bench")
    picture = vortanex.read_picture(os.path.join(ROOT, "tests", "data", "ascent512.bmp"))
    code = vortanex.encode(picture)
    decoded = code.decode()
    # The results first, as the C++ cases check theirs.
    measured = vortanex.compare(picture, decoded)
    if not (measured["psnr"] > 25 and 0.5 < measured["ssim"] < 1):
        sys.exit(f"the decoded code measures {measured['psnr']} dB, SSIM {measured['ssim']}")

    cases = [("decode 512 x 512", "BM_Decode", lambda: code.decode()),
             ("compare 512 x 512", "BM_CompareMeasures", lambda: vortanex.compare(picture, decoded))]
    best = {label: [float("inf")] * 4 for label, _, _ in cases}
    for _ in range(args.rounds):
        for label, name, call in cases:
            times = cpp_case(bench, name) + python_case(call)
            best[label] = [min(a, b) for a, b in zip(best[label], times)]
    print(f"{'case':<20} {'C++ wall/CPU ms':>18} {'Python wall/CPU ms':>20} {'ratio wall':>11} {'ratio CPU':>10}")
    for label, (cw, cc, pw, pc) in best.items():
        print(f"{label:<20} {cw:>8.3f}/{cc:<9.3f} {pw:>9.3f}/{pc:<10.3f} {pw / cw:>10.3f}x {pc / cc:>9.3f}x")


if __name__ == "__main__":
    main()
