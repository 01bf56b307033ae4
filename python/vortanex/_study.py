"""Dataset studies as pandas data frames: every picture coded by the method at each value of
one parameter and by the codecs at their settings, every file measured, and each curve summed
up against a reference curve by its Bjøntegaard deltas.

Without a client the engine's own study driver runs the rows on this machine's cores. With a
dask.distributed.Client each row is a Dask task: the plan is made here (the pictures read,
checked and fingerprinted), the rows are computed on the cluster's workers from their inputs
alone (arrays scattered once, files read by the workers and checked against the plan's
fingerprint), gathered in the plan's order, and summed up here by the engine's Bjøntegaard
code, so that both give the rows and the summary of vortanex-cli study.
"""

import hashlib
import numbers
import os
import queue
import time
import uuid
import warnings

from . import _engine, _files, _methods, _sweep
from ._errors import Stopped, StudyError

# The columns of the study's rows.csv and summary.csv (then the summary's note, as study
# --json gives it), with the failures and skipped pictures.
ROWS = {"picture": object, **_sweep.COLUMNS}
SUMMARY = {"picture": object, "codec": object, "reference": object, "bd_rate_percent": "float64",
           "bd_psnr_db": "float64", "note": object}
FAILURES = {"picture": object, "codec": object, "setting": object, "error": object}
SKIPPED = {"picture": object, "reason": object}

# How often a study on a cluster looks at its deadline while it waits for rows.
_POLL_SECONDS = 0.25


def study(pictures, method="quadtree", vary=None, codecs=None, reference="jpeg", bd="classic", client=None, *,
          names=None, threads=0, progress=None, timeout=None, **params):
    """Code every picture by the method at each value of one parameter and by each codec at
    each of its settings, measure every file, and sum each curve up against the reference by
    its Bjøntegaard deltas, as vortanex-cli study does.

    pictures: picture files, folders (their pictures in the order of their names) and 2-D
    uint8 arrays, in a list (or one path, or one array). names: one entry per picture, None
    or the name its rows carry (an array's default is "array" and its place in the list,
    array0, array1, ...; a file's is its file name; a folder takes none). method, vary and
    params: the method's curve as for sweep() (no vary: no fractal curve). codecs:
    {codec: [settings]} (jp2: compression ratios, the others qualities). reference: the
    curve every other is compared with, a codec or the method. bd: "classic" (Bjøntegaard's
    cubic) or "pchip" (monotone piecewise cubic).

    client: None runs the rows on this machine's cores (threads: rows at once, 0 every
    core); a dask.distributed.Client runs each row (picture x setting) as a task on its
    cluster, whose workers must import this same vortanex build and read the same files
    (arrays travel to them). timeout: seconds a study on a cluster may take before its tasks
    are cancelled and a TimeoutError is raised (None: no limit). progress: called with the
    fraction done (on this machine about every 50 ms, on a cluster as rows finish);
    returning False stops the study (vortanex.Stopped), and so do Ctrl+C and an exception it
    raises.

    Returns a DataFrame with the columns of rows.csv (picture, codec, setting, bytes, bpp,
    ratio, psnr, ssim, encode_ms, decode_ms), with .attrs["summary"] holding the columns of
    summary.csv (picture, codec, reference, bd_rate_percent, bd_psnr_db; NaN for no value)
    and the note saying why a value is missing, one row per picture and curve, then the
    "mean" rows; and .attrs["skipped"] the pictures left out (picture, reason): one that
    cannot be read, or that the method refuses for its size, is skipped with a warning, as
    the command line skips it. Rows are those of vortanex-cli study for the same files and
    options, times aside, on this machine or a cluster; an array's ratio is taken against its
    width x height bytes. Rows that could not be coded raise vortanex.StudyError after the
    others, holding them (.rows) and the failures (.failures).
    """
    settings = _settings(method, vary, codecs, reference, bd, params)
    inputs, arrays = _inputs(pictures, names)
    threads = _methods.integer(threads, "threads")
    progress = _methods.callback(progress)
    if client is None:
        if timeout is not None:
            raise TypeError("timeout applies to a study on a Dask cluster (client=...)")
        done = _engine.study(settings, inputs, threads, progress)
        return _result(done, done["rows"], done["summary"], done["failures"])
    plan = _engine.study_plan(settings, inputs)
    rows, failures = _on_cluster(_dask_client(client), settings, plan, arrays, progress, _seconds(timeout))
    return _result(plan, rows, _engine.study_summary(rows, settings["reference"], settings["bd"]), failures)


def _settings(method, vary, codecs, reference, bd, params):
    """The study's settings as a plain dict, the form the engine takes on every worker."""
    m = _methods.method(method)
    given, target = _methods.values(m, params, "study")
    vary_name, vary_values = _sweep.varied(m, vary, given, target, "study")
    if vary is None and params:
        raise TypeError(f"study() got {', '.join(params)}, which applies to the method's curve: give the values "
                        "it takes with vary={parameter: [values]}")
    for value, key in ((reference, "reference"), (bd, "bd")):
        if not isinstance(value, str):
            raise TypeError(f"{key} must be a str, not {type(value).__name__}")
    return {"method": m["name"], "values": given, "target": target, "vary": vary_name, "vary_values": vary_values,
            "codecs": _sweep.codec_series(codecs), "reference": reference, "bd": bd}


def _inputs(pictures, names):
    """The pictures as the engine takes them, (path, None, name) or (None, array, name), and
    the arrays by name."""
    import numpy

    if _files.is_path(pictures) or getattr(pictures, "ndim", None) == 2:
        pictures = [pictures]
    elif isinstance(pictures, (bytes, dict)) or not hasattr(pictures, "__iter__"):
        raise TypeError(f"pictures must be a list of paths and arrays, not {type(pictures).__name__}")
    pictures = list(pictures)
    if names is None:
        names = [None] * len(pictures)
    elif isinstance(names, str) or not hasattr(names, "__iter__"):
        raise TypeError(f"names must be a list with one name (or None) per picture, not {type(names).__name__}")
    names = list(names)
    if len(names) != len(pictures):
        raise ValueError(f"names gives {len(names)} names for {len(pictures)} pictures")
    inputs, arrays = [], {}
    for place, (picture, name) in enumerate(zip(pictures, names)):
        if name is not None and not isinstance(name, str):
            raise TypeError(f"names[{place}] must be a str or None, not {type(name).__name__}")
        if _files.is_path(picture):
            inputs.append((_files.path_of(picture, f"pictures[{place}]"), None, name or ""))
            continue
        name = f"array{place}" if name is None else name
        array = numpy.asarray(picture)
        inputs.append((None, array, name))
        arrays[name] = array
    return inputs, arrays


def _seconds(timeout):
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise TypeError(f"timeout must be a number of seconds or None, not {type(timeout).__name__}")
    if not timeout > 0:
        raise ValueError(f"timeout {timeout} is not a positive number of seconds")
    return float(timeout)


def _dask_client(client):
    try:
        import distributed
    except ImportError as e:
        raise ImportError("a study on a cluster needs Dask's distributed scheduler "
                          "(Debian: python3-distributed)") from e
    if not isinstance(client, distributed.Client):
        raise TypeError(f"client must be a dask.distributed.Client, not {type(client).__name__}")
    return client


def _engine_identity():
    """The digest of this process's engine: equal builds give equal rows."""
    global _IDENTITY
    if _IDENTITY is None:
        with open(_engine.__file__, "rb") as f:
            _IDENTITY = hashlib.sha256(f.read()).hexdigest()
    return _IDENTITY


_IDENTITY = None


def _check_workers(client):
    """Every worker imports vortanex, and the same engine as this process (else a warning:
    its rows may differ)."""
    try:
        theirs = client.run(_engine_identity)
    except Exception as e:
        raise ImportError(f"a Dask worker cannot run vortanex ({e}); every worker must import "
                          "the same vortanex build, for example by being started with PYTHONPATH naming it") from e
    others = sorted(worker for worker, identity in theirs.items() if identity != _engine_identity())
    if others:
        warnings.warn(f"{len(others)} of {len(theirs)} Dask workers run another vortanex build than this process "
                      f"({', '.join(others)}): their rows may differ from this machine's", RuntimeWarning, stacklevel=4)


def _row(settings, row, name, picture, file_bytes, fingerprint):
    """One row, computed on a Dask worker from its inputs alone: (row, None) or (None, why
    it could not be coded)."""
    return _engine.study_row(settings, row, name, picture, file_bytes, fingerprint)


def _on_cluster(client, settings, plan, arrays, progress, timeout):
    """The plan's rows as Dask tasks, one per picture x setting, gathered in its order: the
    rows coded and the failures (picture, codec, setting, message)."""
    _check_workers(client)
    pictures = plan["pictures"]
    # An array goes to the cluster once (all in one message), however many rows read it; a
    # file is read by the worker of each row, under an absolute name, as workers need not
    # share the client's folder.
    given = [p["name"] for p in pictures if p["path"] is None]
    scattered = dict(zip(given, client.scatter([arrays[name] for name in given], hash=False))) if given else {}
    sources = [os.path.abspath(p["path"]) if p["path"] is not None else scattered[p["name"]] for p in pictures]
    token = uuid.uuid4().hex
    rows = plan["rows"]
    planned = [(codec, fractal, value, setting) for _, codec, fractal, value, setting in rows]
    of = [pictures[index] for index, *_ in rows]
    # One graph of every row: the scheduler gets them all in one message.
    futures = client.map(_row, [settings] * len(rows), planned, [p["name"] for p in of],
                         [sources[index] for index, *_ in rows], [p["bytes"] for p in of],
                         [p["fingerprint"] for p in of],
                         key=[f"vortanex-study-row-{token}-{i}" for i in range(len(rows))])
    finished = queue.SimpleQueue()
    for future in futures:
        future.add_done_callback(finished.put)
    deadline = None if timeout is None else time.monotonic() + timeout
    gathered = None
    try:
        for done in range(1, len(futures) + 1):
            future = _next_finished(finished, deadline, done - 1, len(futures), timeout)
            if future.status != "finished":
                future.result()  # raises the task's error (a worker that died, a cancelled task)
                raise RuntimeError(f"the Dask task {future.key} ended as {future.status}")
            if progress is not None:
                answer = progress(done / len(futures))
                if answer is not None and not answer:
                    raise Stopped("the study was stopped: its progress callback returned False; nothing was kept")
        gathered = client.gather(futures)
    finally:
        if gathered is None:
            client.cancel(futures)
    rows, failures = [], []
    for (index, codec, _, _, setting), (row, failure) in zip(plan["rows"], gathered):
        if row is None:
            failures.append((pictures[index]["name"], codec, setting, failure))
        else:
            rows.append(row)
    return rows, failures


def _next_finished(finished, deadline, done, total, timeout):
    while True:
        wait = _POLL_SECONDS if deadline is None else min(_POLL_SECONDS, deadline - time.monotonic())
        if wait <= 0:
            raise TimeoutError(f"the study's rows did not finish on the cluster within {timeout:g} s ({done} of "
                               f"{total} rows done); its tasks were cancelled")
        try:
            return finished.get(timeout=wait)
        except queue.Empty:
            pass


def _result(plan, rows, summary, failures):
    skipped = _sweep.frame(plan["skipped"], SKIPPED)
    if len(skipped):
        listed = "; ".join(f"{picture}: {reason}" for picture, reason in plan["skipped"])
        warnings.warn(f"the study skipped {len(skipped)} of {len(skipped) + len(plan['pictures'])} pictures: {listed}",
                      stacklevel=3)
    frame = _sweep.frame(rows, ROWS)
    frame.attrs["summary"] = _sweep.frame(summary, SUMMARY)
    frame.attrs["skipped"] = skipped
    if failures:
        listed = "; ".join(f"{picture}, {codec} {setting}: {error}" for picture, codec, setting, error in failures)
        raise StudyError(f"{len(failures)} rows could not be coded ({listed}); the others are in the error's .rows",
                         frame, _sweep.frame(failures, FAILURES))
    return frame
