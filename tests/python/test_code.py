"""Codes from Python: loading and saving .fci files, decoding, the block listing and the
trace, each as vortanex-cli gives it; damaged files and files that cannot be read."""

import pickle
import zlib

import numpy
import pandas
import pytest

import vortanex
from conftest import cli


@pytest.fixture(scope="module")
def coded(wide, tmp_path_factory):
    """The wide picture's Quadtree code (lattice 2) and its .fci file written by the CLI."""
    path, picture = wide
    fci = tmp_path_factory.mktemp("codes") / "wide.fci"
    cli("encode", path, fci, "--lattice", 2)
    return fci, vortanex.load(fci)


def test_load_save_and_pickle_keep_the_files_bytes(coded, tmp_path):
    fci, code = coded
    data = fci.read_bytes()
    assert code.to_bytes() == data and code.size == len(data)
    assert (code.type, code.width, code.height, code.lattice) == (3, 320, 272, 2)
    assert vortanex.load(bytearray(data)) == code and vortanex.load(memoryview(data)) == code
    code.save(tmp_path / "saved.fci")
    assert (tmp_path / "saved.fci").read_bytes() == data
    assert pickle.loads(pickle.dumps(code)) == code


DECODINGS = [(8, 1, 0), (0, 1, 0), (3, 2, 0), (8, 3, 5), (8, 1, 25)]


@pytest.mark.parametrize("iterations,zoom,blur", DECODINGS)
def test_decode_gives_the_command_lines_picture(coded, tmp_path, iterations, zoom, blur):
    fci, code = coded
    bmp = tmp_path / "cli.bmp"
    cli("decode", fci, bmp, "--iterations", iterations, "--zoom", zoom, *(["--blur", blur] if blur else []))
    decoded = code.decode(iterations=iterations, zoom=zoom, blur=blur)
    assert decoded.shape == (272 * zoom, 320 * zoom) and decoded.dtype == numpy.uint8
    assert numpy.array_equal(decoded, vortanex.read_picture(bmp))
    vortanex.write_bmp(tmp_path / "python.bmp", decoded)
    assert (tmp_path / "python.bmp").read_bytes() == bmp.read_bytes()


@pytest.mark.parametrize("method", ["quadtree", "all-simple"])
def test_blocks_are_the_listing_of_info_blocks(wide, tmp_path, method):
    path, picture = wide
    fci, csv = tmp_path / "code.fci", tmp_path / "blocks.csv"
    cli("encode", path, fci, "--method", method)
    cli("info", fci, "--blocks", "--source", path, "--csv", csv)
    expected = pandas.read_csv(csv, float_precision="round_trip")
    # The CSV leaves a split node's leaf columns empty; the frame has them as <NA>.
    leaf_columns = ["domain_x", "domain_y", "isometry", "scale_code", "offset_code"]
    expected = expected.astype({name: "Int64" for name in leaf_columns})
    code = vortanex.load(fci)
    listed = code.list_blocks(picture)
    pandas.testing.assert_frame_equal(listed, expected, check_exact=True)
    assert code.blocks["collage_mse"].isna().all()
    assert code.blocks.drop(columns="collage_mse").equals(listed.drop(columns="collage_mse"))


def test_trace_is_the_trace_of_decode(coded, wide, tmp_path):
    fci, code = coded
    path, picture = wide
    csv = tmp_path / "trace.csv"
    cli("decode", fci, tmp_path / "out.bmp", "--trace", "--source", path, "--csv", csv, "--iterations", 5)
    expected = pandas.read_csv(csv, float_precision="round_trip")
    pandas.testing.assert_frame_equal(code.trace(picture, iterations=5), expected, check_exact=True)
    assert code.trace().psnr.isna().all()


# Inputs load() refuses, with the exception and words of its message.
def damaged_inputs(data):
    return [
        (data[: len(data) // 2], vortanex.FormatError, "cannot load"),
        (data[:2] + bytes(b ^ 0x5A for b in data[2:40]) + data[40:], vortanex.FormatError, "cannot load"),
        (b"", vortanex.FormatError, "cannot load"),
        (zlib.compress(b"\x01\x02\x03\x04\x05\x06"), vortanex.FormatError, "not an .fci file"),
    ]


def test_damaged_files_raise_format_errors_that_are_value_and_os_errors(coded, tmp_path):
    fci, code = coded
    for index, (data, error, message) in enumerate(damaged_inputs(fci.read_bytes())):
        with pytest.raises(error, match=message):
            vortanex.load(data)
        damaged = tmp_path / f"damaged{index}.fci"
        damaged.write_bytes(data)
        with pytest.raises(ValueError, match="cannot load|not an .fci"):
            vortanex.load(damaged)
        with pytest.raises(OSError):
            vortanex.load(damaged)


def test_files_that_cannot_be_read_or_written_raise_os_errors(coded, tmp_path):
    fci, code = coded
    with pytest.raises(FileNotFoundError):
        vortanex.load(tmp_path / "missing.fci")
    with pytest.raises(IsADirectoryError):
        vortanex.load(tmp_path)
    with pytest.raises(vortanex.FileError, match="missing-folder"):
        code.save(tmp_path / "missing-folder" / "x.fci")
    with pytest.raises(TypeError, match="source must be a str or os.PathLike"):
        vortanex.load(3)


def test_decode_arguments_are_checked(coded):
    fci, code = coded
    for kwargs, error, message in [
        ({"iterations": 256}, ValueError, "iterations 256 is outside 0 .. 255"),
        ({"zoom": 0}, ValueError, "zoom 0 is outside"),
        ({"blur": 26}, ValueError, "blur 26 is outside 0 .. 25"),
        ({"zoom": 1.5}, TypeError, "zoom must be an integer, not float"),
    ]:
        with pytest.raises(error, match=message):
            code.decode(**kwargs)
    with pytest.raises(vortanex.MemoryLimitError, match="decoding at zoom 1000"):
        code.decode(zoom=1000)
