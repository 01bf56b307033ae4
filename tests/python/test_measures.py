"""Measures, JPEG and picture files from Python, against what vortanex-cli writes and prints."""

import numpy
import pytest

import vortanex
from conftest import cli, cli_json


@pytest.fixture(scope="module")
def reproductions(wide, tmp_path_factory):
    """The wide picture's file, its All Simple code and a JPEG of it, written by the CLI."""
    path, picture = wide
    folder = tmp_path_factory.mktemp("reproductions")
    cli("encode", path, folder / "wide.fci", "--method", "all-simple")
    cli("jpeg", path, folder / "wide.jpg", "--quality", 40)
    return path, folder / "wide.fci", folder / "wide.jpg"


@pytest.mark.parametrize("kind", ["fci", "jpeg"])
def test_compare_gives_the_numbers_and_difference_of_compare_json(reproductions, tmp_path, kind):
    path, fci, jpg = reproductions
    reproduction = fci if kind == "fci" else jpg
    expected = cli_json("compare", path, reproduction, "--diff", tmp_path / "diff.bmp")
    measured = vortanex.compare(path, reproduction)
    difference = measured.pop("difference")
    assert measured == expected
    assert numpy.array_equal(difference, vortanex.read_picture(tmp_path / "diff.bmp"))

    # Arrays and codes measure alike; an array has no file size, so no ratio.
    second = vortanex.load(fci) if kind == "fci" else vortanex.read_picture(jpg)
    from_memory = vortanex.compare(vortanex.read_picture(path), second)
    assert {k: from_memory[k] for k in ("rmse", "psnr", "ssim")} == {k: expected[k] for k in ("rmse", "psnr", "ssim")}
    assert from_memory["ratio"] is None and from_memory["size1"] is None


def test_difference_picture_keeps_rows_and_columns():
    rng = numpy.random.default_rng(25)
    a = rng.integers(0, 256, (37, 91), dtype=numpy.uint8)
    b = rng.integers(0, 256, (37, 91), dtype=numpy.uint8)
    result = vortanex.compare(a, b)
    expected = numpy.clip(128 + 2 * (a.astype(int) - b.astype(int)), 0, 255)
    assert numpy.array_equal(result["difference"], expected)
    assert result["difference"].flags["C_CONTIGUOUS"]
    assert vortanex.compare(a, a)["psnr"] == 1e99
    assert vortanex.compare(a[:7, :7], b[:7, :7])["ssim"] is None
    with pytest.raises(ValueError, match="differ"):
        vortanex.compare(a, b[:, :90])


@pytest.mark.parametrize("quality", [1, 40, 90, 100])
def test_jpeg_bytes_are_the_command_lines_file(wide, tmp_path, quality):
    path, picture = wide
    cli("jpeg", path, tmp_path / "cli.jpg", "--quality", quality)
    data = vortanex.jpeg(picture, quality)
    assert data == (tmp_path / "cli.jpg").read_bytes()
    (tmp_path / "python.jpg").write_bytes(data)
    assert vortanex.read_picture(tmp_path / "python.jpg").shape == picture.shape


def test_jpeg_and_pictures_refuse_what_they_cannot_take(wide, tmp_path):
    path, picture = wide
    with pytest.raises(ValueError, match="quality 0 is outside 1 .. 100"):
        vortanex.jpeg(picture, 0)
    with pytest.raises(TypeError, match="quality must be an integer"):
        vortanex.jpeg(picture, 75.0)
    (tmp_path / "noise.bmp").write_bytes(b"BM" + bytes(60))
    with pytest.raises(vortanex.FormatError, match="noise.bmp"):
        vortanex.read_picture(tmp_path / "noise.bmp")
    with pytest.raises(FileNotFoundError):
        vortanex.read_picture(tmp_path / "missing.bmp")
    with pytest.raises(vortanex.FileError):
        vortanex.write_bmp(tmp_path / "missing-folder" / "x.bmp", picture)
    with pytest.raises(ValueError, match="int16"):
        vortanex.write_bmp(tmp_path / "x.bmp", picture.astype(numpy.int16))
