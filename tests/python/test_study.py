"""Studies from Python: the rows and summary of vortanex-cli study, on this machine's cores and
as Dask tasks on a LocalCluster of two worker processes, for files and for arrays."""

import logging
import os
import time

import numpy
import pandas
import pytest

import vortanex
from conftest import DATA, cli

# Dask's Tornado loop is made current in a way Tornado 6.2 warns about.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

TIMES = ["encode_ms", "decode_ms"]
# Every wait on the cluster is bounded: a worker that dies or hangs fails the test instead of
# stopping the test run.
CLUSTER_SECONDS = 120

# Two curves of four points against JPEG: the method's (small blocks, as the pictures are
# small) and WebP's. Random Simple draws from the process's random sequence, which every row
# starts afresh: its rows too must not depend on which worker or thread ran them.
STUDIES = {
    "quadtree": ({"vary": {"rmse": [4, 16, 64, 256]}, "quad_min": 2, "quad_max": 4},
                 ["--method", "quadtree", "--vary", "rmse=4,16,64,256", "--quad-min", 2, "--quad-max", 4]),
    "random-simple": ({"vary": {"attempts": [4, 16, 64, 256]}, "range_size": 8},
                      ["--method", "random-simple", "--vary", "attempts=4,16,64,256", "--range-size", 8]),
}
CODECS = {"jpeg": [20, 40, 70, 90], "webp": [20, 40, 70, 90]}
CODEC_OPTIONS = ["--codec", "jpeg=20,40,70,90", "--codec", "webp=20,40,70,90"]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Two small photographs in a folder, a file that is no picture and one too small for
    the method, as files and as arrays."""
    folder = tmp_path_factory.mktemp("study") / "pictures"
    folder.mkdir()
    camera = vortanex.read_picture(os.path.join(DATA, "camera256.bmp"))
    ascent = vortanex.read_picture(os.path.join(DATA, "ascent256.bmp"))
    arrays = {"b-camera.bmp": numpy.ascontiguousarray(camera[50:114, 60:156]),
              "a-ascent.bmp": numpy.ascontiguousarray(ascent[50:114, 60:124])}
    for name, array in arrays.items():
        vortanex.write_bmp(folder / name, array)
    vortanex.write_bmp(folder / "c-tiny.bmp", camera[:8, :8])
    (folder / "d-notes.txt").write_text("not a picture")
    return folder, arrays


def loopback_cluster(distributed, **workers):
    """A LocalCluster on 127.0.0.1 without a dashboard; its scheduler's HTTP server (health
    and metrics) on a free port of loopback too."""
    return distributed.LocalCluster(host="127.0.0.1", dashboard_address=None,
                                    scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                    silence_logs=logging.ERROR, **workers)


@pytest.fixture(scope="module")
def client():
    """A Dask cluster of two worker processes, closed whatever the tests do."""
    distributed = pytest.importorskip("distributed")
    with loopback_cluster(distributed, n_workers=2, processes=True, threads_per_worker=1) as cluster, \
            distributed.Client(cluster, timeout=CLUSTER_SECONDS) as client:
        client.wait_for_workers(2, timeout=CLUSTER_SECONDS)
        yield client


def command_line_study(folder, tmp_path, options):
    out = tmp_path / "out"
    done = cli("study", folder, *options, *CODEC_OPTIONS, "--out", out)
    skipped = [line.removeprefix("skipped: ").split(": ")[0] for line in done.stderr.splitlines()
               if line.startswith("skipped: ")]
    rows = pandas.read_csv(out / "rows.csv", float_precision="round_trip")
    summary = pandas.read_csv(out / "summary.csv", float_precision="round_trip")
    return rows, summary, skipped


def assert_same_rows(rows, expected):
    assert list(rows.columns) == list(expected.columns)
    pandas.testing.assert_frame_equal(rows.drop(columns=TIMES), expected.drop(columns=TIMES), check_exact=True)


def assert_same_summary(summary, expected):
    pandas.testing.assert_frame_equal(summary.drop(columns="note"), expected, check_exact=True)


@pytest.mark.parametrize("method", STUDIES)
def test_a_study_gives_the_rows_and_summary_of_the_command_line_locally_and_on_a_cluster(folder, tmp_path, client,
                                                                                         method):
    pictures, _ = folder
    params, options = STUDIES[method]
    expected_rows, expected_summary, skipped = command_line_study(pictures, tmp_path, options)
    assert len(expected_rows) == 2 * 12 and len(skipped) == 2

    with pytest.warns(UserWarning, match="the study skipped 2 of 4 pictures"):
        local = vortanex.study(pictures, method, codecs=CODECS, **params)
    assert_same_rows(local, expected_rows)
    assert_same_summary(local.attrs["summary"], expected_summary)
    assert list(local.attrs["summary"].picture) == ["a-ascent.bmp"] * 2 + ["b-camera.bmp"] * 2 + ["mean"] * 2
    assert list(local.attrs["skipped"].picture) == skipped
    assert "with" in local.attrs["skipped"].reason[0] and "d-notes.txt" in local.attrs["skipped"].reason[1]

    with pytest.warns(UserWarning, match="skipped"):
        on_cluster = vortanex.study(pictures, method, codecs=CODECS, client=client, timeout=CLUSTER_SECONDS,
                                    **params)
    assert_same_rows(on_cluster, expected_rows)
    assert_same_summary(on_cluster.attrs["summary"], expected_summary)
    pandas.testing.assert_frame_equal(on_cluster.attrs["skipped"], local.attrs["skipped"])


def test_arrays_are_studied_alike_on_a_cluster_and_locally(folder, client):
    pictures, arrays = folder
    names = ["camera", None, "ascent"]
    given = [arrays["b-camera.bmp"], numpy.asfortranarray(arrays["a-ascent.bmp"]), arrays["a-ascent.bmp"]]
    params, _ = STUDIES["quadtree"]
    local = vortanex.study(given, "quadtree", codecs=CODECS, names=names, reference="webp", bd="pchip", **params)
    assert list(dict.fromkeys(local.picture)) == ["camera", "array1", "ascent"]
    on_cluster = vortanex.study(given, "quadtree", codecs=CODECS, names=names, reference="webp", bd="pchip",
                                client=client, timeout=CLUSTER_SECONDS, **params)
    pandas.testing.assert_frame_equal(on_cluster.drop(columns=TIMES), local.drop(columns=TIMES), check_exact=True)
    pandas.testing.assert_frame_equal(on_cluster.attrs["summary"], local.attrs["summary"], check_exact=True)
    assert set(local.attrs["summary"].reference) == {"webp"}

    # An array measures as its file does; its ratio is against its own width x height bytes.
    from_files = vortanex.study(pictures / "a-ascent.bmp", "quadtree", codecs=CODECS, reference="webp",
                                bd="pchip", **params)
    same = ["codec", "setting", "bytes", "bpp", "psnr", "ssim"]
    ascent = local[local.picture == "ascent"].reset_index(drop=True)
    pandas.testing.assert_frame_equal(ascent[same], from_files[same], check_exact=True)
    assert numpy.array_equal(ascent.ratio, 64 * 64 / ascent.bytes)


def test_rows_that_cannot_be_coded_are_raised_after_the_others(folder, client):
    _, arrays = folder
    # WebP codes at most 16383 pixels a side; JPEG takes this picture.
    wide = numpy.tile(arrays["a-ascent.bmp"][:8], (1, 257))
    given = [wide, arrays["a-ascent.bmp"]]
    failures = {}
    for where in (None, client):
        with pytest.raises(vortanex.StudyError, match="4 rows could not be coded") as raised:
            vortanex.study(given, codecs=CODECS, client=where, **({} if where is None else {"timeout": 60}))
        rows, failures[where is None] = raised.value.rows, raised.value.failures
        assert len(rows) == 4 + 8 and set(rows[rows.picture == "array0"].codec) == {"jpeg"}
        assert list(rows.attrs["summary"].codec) == ["webp"] * 3
    assert list(failures[True].columns) == ["picture", "codec", "setting", "error"]
    assert "larger than the 16383 pixels a side" in failures[True].error[0]
    pandas.testing.assert_frame_equal(failures[True], failures[False])


def test_a_worker_that_reads_other_pixels_than_were_planned_fails_that_row(folder, tmp_path):
    pictures, arrays = folder
    path = tmp_path / "a-ascent.bmp"
    vortanex.write_bmp(path, arrays["a-ascent.bmp"])
    settings = vortanex._study._settings("quadtree", None, {"jpeg": [20]}, "jpeg", "classic", {})
    plan = vortanex._engine.study_plan(settings, [(str(path), None, "")])
    (picture,), ((_, *row),) = plan["pictures"], plan["rows"]
    arguments = (settings, tuple(row), picture["name"], str(path), picture["bytes"])
    planned, failure = vortanex._study._row(*arguments, picture["fingerprint"])
    assert failure is None and planned[:3] == ("a-ascent.bmp", "jpeg", "quality=20")
    # The same size, other pixels: what another machine's file of that name might hold.
    vortanex.write_bmp(path, arrays["a-ascent.bmp"][::-1])
    assert vortanex._study._row(*arguments, picture["fingerprint"]) == (
        None, f"the picture '{path}' read here is not the one the study was planned with (other pixels or another "
        "size): every machine of the study must read the same file")


def test_a_progress_callback_and_a_timeout_end_a_study(folder, client):
    pictures, _ = folder
    distributed = pytest.importorskip("distributed")
    params, _ = STUDIES["quadtree"]
    # Here the callback is called every 50 ms, so the rows must take longer; on a cluster as
    # each row ends.
    slow = {"vary": {"rmse": [0, 0.5]}, "quad_min": 1, "block_rmse": 0, "threads": 1}
    for where, study in ((None, ([os.path.join(DATA, "ascent512.bmp")], slow)), (client, ([pictures], params))):
        seen = []
        with pytest.raises(vortanex.Stopped, match="the study was stopped"):
            vortanex.study(study[0], codecs=CODECS, client=where, progress=lambda f: seen.append(f) or False,
                           **study[1])
        assert len(seen) == 1
    # A cluster without workers computes nothing: the study gives up when its time is over,
    # and its tasks leave the scheduler.
    with loopback_cluster(distributed, n_workers=0, processes=False, protocol="tcp://") as idle, \
            distributed.Client(idle) as nobody:
        with pytest.raises(TimeoutError, match=r"within 0.5 s \(0 of 24 rows done\)"):
            vortanex.study(pictures, codecs=CODECS, client=nobody, timeout=0.5, **params)
        deadline = time.monotonic() + CLUSTER_SECONDS
        while idle.scheduler.tasks and time.monotonic() < deadline:
            time.sleep(0.01)
        assert not idle.scheduler.tasks


REFUSED = [
    ({"codecs": {"jpeg": [20]}, "reference": "jp2"}, ValueError, "the reference 'jp2' is none of the study's curves"),
    ({"codecs": {"jp3": [20]}}, ValueError, "there is no codec 'jp3'"),
    ({"codecs": {"jpeg": [20]}, "quad_max": 4}, TypeError, "applies to the method's curve"),
    ({"codecs": {"jpeg": [20]}, "vary": {"rmse": [4]}, "range_size": 8}, TypeError, "does not read"),
    ({"codecs": {"jpeg": [20]}, "names": ["a", "b"]}, ValueError, "names gives 2 names for 1 pictures"),
    ({"codecs": {"jpeg": [20]}, "names": ["all"]}, ValueError, "only a picture file takes a name"),
    ({"codecs": {"jpeg": [20]}, "bd": "cubic"}, ValueError, "cubic"),
    ({"codecs": {"jpeg": [20]}, "reference": None}, TypeError, "reference must be a str"),
    ({"codecs": {"jpeg": [20]}, "timeout": 5}, TypeError, "timeout applies to a study on a Dask cluster"),
    ({"codecs": {"jpeg": [20]}, "client": "tcp://127.0.0.1:8786"}, TypeError, "dask.distributed.Client"),
    ({}, ValueError, "the study has no curve"),
]


@pytest.mark.parametrize("kwargs,error,message", REFUSED)
def test_refused_studies(folder, kwargs, error, message):
    pictures, _ = folder
    with pytest.raises(error, match=message):
        vortanex.study([pictures], **kwargs)


def test_a_study_needs_a_picture_it_can_read_and_names_that_tell_pictures_apart(folder):
    pictures, arrays = folder
    with pytest.raises(vortanex.RangeError, match="no picture it can read: .*missing.bmp: .*does not exist"):
        vortanex.study([pictures / "missing.bmp", pictures / "d-notes.txt"], codecs=CODECS)
    with pytest.raises(ValueError, match="two pictures are called 'a-ascent.bmp'"):
        vortanex.study([pictures / "a-ascent.bmp", arrays["b-camera.bmp"]], codecs=CODECS,
                       names=[None, "a-ascent.bmp"])
    with pytest.raises(ValueError, match=r"the picture 'array0' must be a 2-D array of uint8.*int16"):
        vortanex.study([arrays["b-camera.bmp"].astype(numpy.int16)], codecs=CODECS)
