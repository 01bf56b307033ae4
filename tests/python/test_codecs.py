"""The comparison codecs from Python: the bytes of vortanex-cli codec, and their files read
back as the command line reads them."""

import numpy
import pytest

import vortanex
from conftest import cli, cli_json

# (codec, setting, file ending): every codec, both JPEG 2000 layouts, a fractional ratio.
WRITTEN = [("jpeg", 40, ".jpg"), ("jpeg-opt", 75, ".jpeg"), ("jp2", 12.5, ".jp2"), ("jp2", 30, ".j2k"),
           ("webp", 60, ".webp"), ("jxl", 55, ".jxl")]


@pytest.mark.parametrize("name,setting,ending", WRITTEN)
def test_codec_bytes_are_the_command_lines_file(wide, tmp_path, name, setting, ending):
    path, picture = wide
    out = tmp_path / f"cli{ending}"
    cli("codec", path, out, "--codec", name, "--quality", setting)
    data = vortanex.codec(picture, name, setting, extension=ending)
    assert data == out.read_bytes()
    assert vortanex.codec(path, name, setting, extension=ending.upper()) == data

    # Read back as compare reads the file: from the file, and from its bytes.
    expected = cli_json("compare", path, out)
    measured = vortanex.compare(path, out)
    assert {k: measured[k] for k in expected} == expected
    decoded = vortanex.codec_decode(data, name)
    assert numpy.array_equal(decoded, vortanex.read_picture(out))
    assert vortanex.compare(picture, decoded)["psnr"] == expected["psnr"]


@pytest.mark.parametrize("name,size", [("webp", 3000), ("jp2", 2500)])
def test_a_target_size_is_the_command_lines(wide, tmp_path, name, size):
    path, picture = wide
    out = tmp_path / f"cli.{name}"
    cli("codec", path, out, "--codec", name, "--target-bytes", size)
    assert vortanex.codec(picture, name, target_bytes=size) == out.read_bytes()


def test_codecs_lists_the_registry_and_the_default_setting_is_used(wide):
    _, picture = wide
    listed = vortanex.codecs()
    assert list(listed) == ["jpeg", "jpeg-opt", "jp2", "webp", "jxl"]
    assert listed["jp2"]["setting"] == "ratio" and listed["jp2"]["maximum"] == float("inf")
    assert listed["jp2"]["extensions"][0] == ".jp2" and listed["webp"]["target_bytes"]
    assert listed["jpeg"]["package"] == "" and listed["jxl"]["package"]
    assert vortanex.codec(picture, "webp") == vortanex.codec(picture, "webp", listed["webp"]["default"])
    # The baseline codec is the JPEG writer's own.
    assert vortanex.codec(picture, "jpeg", 90) == vortanex.jpeg(picture, 90)


REFUSED = [
    (("jp3", 10), {}, ValueError, "there is no codec 'jp3'; the codecs are jpeg, jpeg-opt, jp2, webp, jxl"),
    (("jpeg", 101), {}, vortanex.ParameterError, "the jpeg quality 101 is not a whole number in 1 .. 100"),
    (("jpeg", 75.5), {}, vortanex.ParameterError, "not a whole number"),
    (("jp2", 0.5), {}, ValueError, "at least 1"),
    (("webp", 50), {"target_bytes": 900}, TypeError, "not both"),
    (("jxl",), {"target_bytes": 900}, ValueError, "cannot aim at a size"),
    (("jp2", 10), {"extension": ".png"}, ValueError, r"\.jp2, \.j2k, \.j2c"),
    (("webp", "50"), {}, TypeError, "setting must be a number"),
    ((3, 50), {}, TypeError, "named by a str"),
]


@pytest.mark.parametrize("args,kwargs,error,message", REFUSED)
def test_refused_codec_calls(wide, args, kwargs, error, message):
    _, picture = wide
    with pytest.raises(error, match=message):
        vortanex.codec(picture, *args, **kwargs)


def test_damaged_codec_bytes_are_format_errors(wide):
    _, picture = wide
    data = vortanex.codec(picture, "jxl", 60)
    for name, damaged in [("jxl", data[: len(data) // 2]), ("jp2", b"not a picture"), ("webp", data)]:
        with pytest.raises(vortanex.FormatError, match=f"the {name} bytes"):
            vortanex.codec_decode(damaged, name)
    with pytest.raises(TypeError, match="the file's bytes"):
        vortanex.codec_decode("picture.jxl", "jxl")
