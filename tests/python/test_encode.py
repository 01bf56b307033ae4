"""Encoding from Python: the command line's file for every method, the registry's keywords,
types and messages, pictures refused by dtype and shape, and stops."""

import os
import signal
import threading

import numpy
import pytest

import vortanex
from conftest import cli

# Each method with parameters of its own, as keywords and as options of vortanex-cli encode.
ENCODINGS = [
    ("quadtree", {}, []),
    ("quadtree", {"quad_min": 3, "quad_max": 5, "rmse": 20.5, "lattice": 2}, ["--quad-min", 3, "--quad-max", 5,
                                                                              "--rmse", 20.5, "--lattice", 2]),
    ("random-simple", {"range_size": 8, "attempts": 64}, ["--range-size", 8, "--attempts", 64]),
    ("all-simple", {"range_size": 4, "max_error": 30}, ["--range-size", 4, "--max-error", 30]),
    ("quadtree-rd", {"target_bytes": 3000}, ["--target-bytes", 3000]),
    ("quadtree-rd", {"lambda_": 80, "quad_min": 3}, ["--lambda", 80, "--quad-min", 3]),
]


@pytest.mark.parametrize("method,params,options", ENCODINGS)
def test_code_bytes_are_the_command_lines_file(wide, tmp_path, method, params, options):
    path, picture = wide
    out = tmp_path / "cli.fci"
    vortanex.set_random_seed(0)  # where a fresh vortanex-cli starts Random Simple's draws
    code = vortanex.encode(picture, method, **params)
    cli("encode", path, out, "--method", method, *options)
    assert code.to_bytes() == out.read_bytes()
    assert (code.width, code.height) == (320, 272)
    assert code.method == method


def test_threads_path_and_layout_give_the_same_code(wide):
    path, picture = wide
    one = vortanex.encode(picture, threads=1)
    assert vortanex.encode(path, threads=3) == one  # a file name reads the picture
    assert vortanex.encode(numpy.asfortranarray(picture)) == one
    assert vortanex.encode(numpy.ascontiguousarray(picture[::-1])[::-1]) == one  # rows at a negative stride
    assert vortanex.encode(picture.T.copy().T) == one


def test_encode_reports_its_values_and_the_rd_outcome(camera):
    code = vortanex.encode(camera, "quadtree_rd", target_psnr=27)
    assert code.parameters == {"quad_min": 2, "quad_max": 7, "lattice": 0, "target_psnr": 27.0}
    assert code.outcome["psnr"] >= 27 and code.outcome["lambda"] > 0
    assert vortanex.methods()["quadtree-rd"]["target_bytes"] == 16384


# A picture that is no 2-D uint8 array, and what the message must name.
BAD_PICTURES = [
    (numpy.zeros((16, 16), numpy.float64), "float64"),
    (numpy.zeros((16, 16), numpy.int64), "int64"),
    (numpy.zeros((16, 16), bool), "bool"),
    (numpy.zeros((16, 16, 3), numpy.uint8), "(16, 16, 3)"),
    (numpy.zeros(16, numpy.uint8), "(16,)"),
    (numpy.zeros((0, 16), numpy.uint8), "(0, 16)"),
    ([[1, 2], [3, 4]], "int64"),
    ("no picture", "<U10"),
]


@pytest.mark.parametrize("picture,named", BAD_PICTURES)
def test_pictures_other_than_2d_uint8_are_refused_naming_them(picture, named):
    if isinstance(picture, str):
        picture = numpy.asarray(picture)  # a str is a path; the array of one is refused
    with pytest.raises(ValueError, match="picture") as refused:
        vortanex.encode(picture)
    assert named in str(refused.value)


# Keyword arguments refused: the exception and words of its message.
BAD_PARAMETERS = [
    ("quadtree", {"quad_mn": 3}, TypeError, "unexpected keyword argument 'quad_mn'.*quad_min=2"),
    ("quadtree", {"range_size": 4}, TypeError, "'range_size'.*quadtree does not read"),
    ("quadtree", {"quad_min": 2.0}, TypeError, "quad_min must be an integer, not float"),
    ("quadtree", {"quad_min": True}, TypeError, "quad_min must be an integer"),
    ("quadtree", {"rmse": "8"}, TypeError, "rmse must be a number, not str"),
    ("quadtree", {"quad_min": 15}, vortanex.ParameterError, "quad_min 15 is outside 0 .. 14"),
    ("quadtree", {"quad_min": 6, "quad_max": 5}, ValueError, "quad_min 6 is above quad_max 5"),
    ("quadtree", {"lattice": 16}, ValueError, "lattice 16 is outside the range 0..15"),
    ("quadtree", {"rmse": float("nan")}, ValueError, "rmse: NaN is not allowed"),
    ("all-simple", {"range_size": 200}, ValueError, "range"),
    ("quadtree-rd", {"target_bytes": 900, "lambda_": 5}, TypeError, "one target at a time"),
    ("quadtree-rd", {"target_psnr": 0}, ValueError, "target_psnr 0 must be a finite number above 0"),
    ("quadtree-rd", {"target_bytes": 10**30}, ValueError, "target_bytes"),
    ("quad-tree", {}, ValueError, "no encoding method is called 'quad-tree'"),
]


@pytest.mark.parametrize("method,params,error,message", BAD_PARAMETERS)
def test_refused_parameters_raise_what_a_python_caller_expects(camera, method, params, error, message):
    with pytest.raises(error, match=message):
        vortanex.encode(camera, method, **params)


def test_lambda_is_written_lambda_or_given_by_its_registry_name(camera):
    assert vortanex.encode(camera, "quadtree-rd", lambda_=300) == vortanex.encode(camera, "quadtree-rd",
                                                                                   **{"lambda": 300})


def test_too_small_a_picture_and_the_memory_limit_are_refused(camera):
    with pytest.raises(vortanex.ParameterError, match="range block size 4 is too large for the picture of 7 x 6"):
        vortanex.encode(numpy.zeros((6, 7), numpy.uint8), "all-simple", range_size=4)
    limit = vortanex.memory_limit()
    vortanex.set_memory_limit("1M")
    try:
        with pytest.raises(MemoryError, match="memory limit of 1.0 MB"):
            vortanex.encode(numpy.zeros((2048, 2048), numpy.uint8))
    finally:
        vortanex.set_memory_limit(limit)


def slow_encoding(progress):
    """An encoding of a few seconds, stopped long before its end by the tests below."""
    picture = vortanex.read_picture(os.path.join(os.environ["VORTANEX_TEST_DATA"], "ascent512.bmp"))
    return vortanex.encode(picture, quad_min=1, rmse=0, block_rmse=0, threads=1, progress=progress)


def test_a_progress_callback_sees_fractions_and_stops_with_false_or_an_exception(camera):
    seen = []

    def record(fraction):
        seen.append(fraction)

    vortanex.encode(camera, "quadtree-rd", target_psnr=30, progress=record)
    assert seen[-1] == 1.0 and all(0.0 <= f <= 1.0 for f in seen)

    with pytest.raises(vortanex.Stopped, match="the encoding was stopped"):
        slow_encoding(lambda fraction: False)

    class Enough(Exception):
        pass

    def refuse(fraction):
        raise Enough

    with pytest.raises(Enough):
        slow_encoding(refuse)
    with pytest.raises(TypeError, match="progress must be a callable"):
        vortanex.encode(camera, progress=3)


def test_ctrl_c_stops_a_running_encoding_and_the_next_one_runs(wide, tmp_path):
    started = threading.Event()

    def interrupt():
        started.wait()
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            slow_encoding(lambda fraction: started.set())
    finally:
        sender.join()
    path, picture = wide
    cli("encode", path, tmp_path / "cli.fci")
    assert vortanex.encode(picture).to_bytes() == (tmp_path / "cli.fci").read_bytes()
