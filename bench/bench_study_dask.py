#!/usr/bin/python3
"""What Dask costs a study: vortanex.study of 8 pictures x 4 settings (Quadtree at four
thresholds) on a LocalCluster of two worker processes (one thread each) against the same study
run by the engine on this machine's two threads, side by side on the same two cores:

    taskset -c 2,3 /usr/bin/python3 bench/bench_study_dask.py [BUILD_DIR] [--rounds N] [--size S]

Run it under taskset with two cores: the worker processes, the scheduler and the client inherit
them, so both sides have the same two cores and Dask's own work (scheduling, moving tasks and
rows) is paid for out of them. BUILD_DIR (default build) holds python/vortanex. The pictures
are PyWavelets' three 512 x 512 photographs (Debian python3-pywt) and their mirror images, cut
to S x S (default 512). The rows of both sides are checked equal (times aside) before timing;
each round runs the local study, then the cluster's with the pictures as files read by the
workers, then as arrays scattered to them. The table gives the minima over the rounds and the
ratios cluster / local (1.0 = no overhead).
"""

import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETTINGS = {"vary": {"rmse": [2, 8, 32, 128]}, "reference": "quadtree"}


def pictures(size):
    """Eight different photographs: three, their mirror images, and two turned a quarter."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "data"))
    from make_fixtures import load

    import numpy

    photographs = [load(name)[:size, :size] for name in ("ascent", "camera", "aero")]
    made = photographs + [p[:, ::-1] for p in photographs] + [p.T for p in photographs[:2]]
    return [numpy.ascontiguousarray(p) for p in made]


def seconds(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--size", type=int, default=512)
    args = parser.parse_args()
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) != 2:
        sys.exit(f"run under taskset with two cores (this process may use {len(cores)}): "
                 "taskset -c 2,3 /usr/bin/python3 bench/bench_study_dask.py")
    # The workers import the module from the same folder: they are started with this PATH.
    package = os.path.join(args.build, "python")
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")]))
    sys.path.insert(0, package)
    import logging

    import distributed
    import pandas
    import vortanex

    arrays = pictures(args.size)
    folder = tempfile.mkdtemp(prefix="vortanex-dask-bench-")
    files = []
    for i, array in enumerate(arrays):
        files.append(os.path.join(folder, f"picture{i}.bmp"))
        vortanex.write_bmp(files[-1], array)

    local = lambda: vortanex.study(files, "quadtree", threads=2, **SETTINGS)
    times = ["encode_ms", "decode_ms"]
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(2, timeout=60)
        sides = {"files on the cluster": lambda: vortanex.study(files, "quadtree", client=client, **SETTINGS),
                 "arrays on the cluster": lambda: vortanex.study(arrays, "quadtree", client=client,
                                                                 names=[os.path.basename(f) for f in files],
                                                                 **SETTINGS)}
        # The rows first: the cluster's are the engine's (an array's ratio is against its own
        # bytes, a file's against the file's).
        expected = local().drop(columns=times)
        for label, study in sides.items():
            pandas.testing.assert_frame_equal(study().drop(columns=times + ["ratio"]),
                                              expected.drop(columns="ratio"), check_exact=True)
        best = {"local": float("inf"), **{label: float("inf") for label in sides}}
        for _ in range(args.rounds):
            best["local"] = min(best["local"], seconds(local)[0])
            for label, study in sides.items():
                best[label] = min(best[label], seconds(study)[0])
    for f in files:
        os.remove(f)
    os.rmdir(folder)

    rows = len(expected)
    print(f"{len(arrays)} pictures of {args.size} x {args.size} x {rows // len(arrays)} settings = {rows} rows, "
          f"cores {cores}, minima of {args.rounds} rounds")
    print(f"{'study':<24} {'seconds':>8} {'ms a row':>9} {'cluster / local':>16}")
    for label, value in best.items():
        ratio = "" if label == "local" else f"{value / best['local']:.3f}x"
        print(f"{label:<24} {value:>8.3f} {value * 1e3 / rows:>9.2f} {ratio:>16}")


if __name__ == "__main__":
    main()
