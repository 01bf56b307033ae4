"""Sweeps from Python: the rows of vortanex-cli sweep --csv as a data frame."""

import os

import numpy
import pandas
import pytest

import vortanex
from conftest import cli

TIMES = ["encode_ms", "decode_ms"]


@pytest.mark.parametrize("method,vary,options,params,codecs", [
    ("quadtree", {"rmse": [4, 16.5, 64]}, ["--vary", "rmse=4,16.5,64", "--lattice", 2], {"lattice": 2}, {}),
    ("quadtree-rd", {"quad_min": [2, 3]}, ["--vary", "quad-min=2,3", "--lambda", 200], {"lambda_": 200}, {}),
    ("all-simple", {"range_size": [8]}, ["--vary", "range-size=8"], {},
     {"jp2": [10, 22.5], "webp": [50], "jxl": [40, 80], "jpeg-opt": [60]}),
])
def test_sweep_rows_are_the_command_lines(wide, tmp_path, method, vary, options, params, codecs):
    path, picture = wide
    csv = tmp_path / "rows.csv"
    codec_options = [a for name, values in codecs.items() for a in ("--codec", f"{name}={','.join(map(str, values))}")]
    cli("sweep", path, "--method", method, *options, "--jpeg", "30,80", *codec_options, "--csv", csv)
    expected = pandas.read_csv(csv, float_precision="round_trip")
    rows = vortanex.sweep(path, method, vary=vary, jpeg=[30, 80], codecs=codecs, **params)
    assert list(rows.columns) == list(expected.columns)
    pandas.testing.assert_frame_equal(rows.drop(columns=TIMES), expected.drop(columns=TIMES), check_exact=True)

    # An array gives the same measures; its ratio is taken against its own bytes.
    from_array = vortanex.sweep(picture, method, vary=vary, jpeg=[30, 80], codecs=codecs, **params)
    same = ["codec", "setting", "bytes", "bpp", "psnr", "ssim"]
    pandas.testing.assert_frame_equal(from_array[same], expected[same], check_exact=True)
    assert numpy.array_equal(from_array["ratio"], picture.size / from_array["bytes"])


BAD_SWEEPS = [
    ({"vary": {"range_size": [4]}}, TypeError, "quadtree does not read"),
    ({"vary": {"rmse": [4], "lattice": [1]}}, ValueError, "one parameter"),
    ({"vary": {"rmse": 4}}, TypeError, "must be a list"),
    ({"vary": {"rmse": [4]}, "rmse": 8}, TypeError, "both in vary"),
    ({"vary": {"rmse": []}}, ValueError, "rmse lists no value"),
    ({"vary": {"quad_min": [9]}}, ValueError, "quad_min=9"),
    ({"jpeg": [101]}, ValueError, "101"),
    ({}, ValueError, "no rows"),
    ({"codecs": {"png": [1]}}, ValueError, "there is no codec 'png'; the codecs are jpeg, jpeg-opt"),
    ({"codecs": {"jp2": [0.5]}}, ValueError, "the jp2 ratio 0.5 is not a number of at least 1"),
    ({"codecs": {"webp": []}}, ValueError, "the codec webp lists no setting"),
    ({"codecs": {"webp": "50"}}, TypeError, r"codecs\['webp'\] must be a list"),
    ({"codecs": {"webp": [True]}}, TypeError, "must list numbers"),
    ({"codecs": [("webp", [50])]}, TypeError, "codecs must be a dict"),
]


@pytest.mark.parametrize("kwargs,error,message", BAD_SWEEPS)
def test_refused_sweeps(camera, kwargs, error, message):
    with pytest.raises(error, match=message):
        vortanex.sweep(camera, "quadtree", **kwargs)


def test_a_progress_callback_stops_a_sweep():
    picture = vortanex.read_picture(os.path.join(os.environ["VORTANEX_TEST_DATA"], "ascent512.bmp"))
    seen = []

    def stop(fraction):
        seen.append(fraction)
        return numpy.False_

    with pytest.raises(vortanex.Stopped, match="the sweep was stopped"):
        vortanex.sweep(picture, "quadtree", vary={"rmse": [0, 0.5]}, quad_min=1, block_rmse=0, threads=1,
                       progress=stop)
    assert len(seen) == 1
