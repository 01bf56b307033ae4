"""Shared fixtures of the Python module's tests: the built vortanex-cli (VORTANEX_CLI), the
test pictures (VORTANEX_TEST_DATA) and a non-square picture written for both to read, so
that a row and a column swapped anywhere between numpy and the engine shows."""

import json
import os
import subprocess

import numpy
import pytest

import vortanex

CLI = os.environ.get("VORTANEX_CLI", "vortanex-cli")
DATA = os.environ.get("VORTANEX_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))


def cli(*args, expect=0):
    """Run vortanex-cli; its exit status must be `expect`. Returns the completed process."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == expect, done.stderr
    return done


def cli_json(*args):
    return json.loads(cli("--json", *args).stdout)


@pytest.fixture(scope="session")
def camera():
    return os.path.join(DATA, "camera256.bmp")


@pytest.fixture(scope="session")
def wide(tmp_path_factory):
    """A 320 x 272 crop of the ascent (width x height) as a BMP file and as an array."""
    picture = vortanex.read_picture(os.path.join(DATA, "ascent512.bmp"))[100:372, 60:380]
    path = tmp_path_factory.mktemp("pictures") / "wide.bmp"
    vortanex.write_bmp(path, numpy.ascontiguousarray(picture))
    return path, picture
