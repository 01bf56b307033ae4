"""Vortanex: fractal image compression of 8-bit grayscale pictures, from Python.

The engine of vortanex-cli and the desktop program, with numpy arrays in and out:

    >>> import vortanex
    >>> picture = vortanex.read_picture("tests/data/camera256.bmp")   # (256, 256) uint8
    >>> code = vortanex.encode(picture, "quadtree", rmse=16)
    >>> decoded = code.decode(iterations=8)
    >>> vortanex.compare(picture, decoded)["psnr"]
    >>> rows = vortanex.study(["a.bmp", "b.bmp"], "quadtree", vary={"rmse": [4, 16, 64, 256]},
    ...                       codecs={"jpeg": [20, 40, 60, 80], "webp": [20, 40, 60, 80]})
    >>> rows.attrs["summary"]                     # BD-rate and BD-PSNR against JPEG

Every result is the engine's: encode(...).to_bytes() is the file vortanex-cli encode writes
for the same picture and parameters, compare() gives the numbers of compare --json. Long
work runs with the GIL released and stops on Ctrl+C. Errors are vortanex.Error subclasses
that are also the built-in exceptions one expects (ValueError for a refused value, OSError
for files).
"""

import numbers

from . import _engine
from ._code import Code, encode, load
from ._codecs import codec, codec_decode, codecs
from ._errors import (Error, FileError, FormatError, MemoryLimitError, NumericError, ParameterError, RangeError,
                      Stopped, StudyError)
from ._measures import compare, jpeg, read_picture, write_bmp
from ._methods import METHODS as _METHODS
from ._methods import defaults as _defaults
from ._study import study
from ._sweep import sweep

__all__ = ["Code", "encode", "load", "compare", "jpeg", "codec", "codec_decode", "codecs", "read_picture",
           "write_bmp", "sweep", "study", "methods", "memory_limit", "set_memory_limit", "random_seed",
           "set_random_seed", "Error", "RangeError", "ParameterError", "MemoryLimitError", "NumericError",
           "FileError", "FormatError", "Stopped", "StudyError"]


def methods():
    """Every encoding method with its parameters' defaults by keyword:
    {"quadtree": {"quad_min": 2, ...}, ...} (quadtree-rd lists its default target)."""
    return {name: _defaults(m) for name, m in _METHODS.items()}


def memory_limit():
    """The largest memory, in bytes, one action may plan to use (2 GiB unless set)."""
    return _engine.memory_limit()


def set_memory_limit(limit):
    """Set the memory budget for this process: bytes as an int, or a size such as "4G",
    "512M" (binary units). Work sized above it is refused with vortanex.MemoryLimitError
    before anything is allocated."""
    if isinstance(limit, str):
        limit = _engine.parse_memory_size(limit)
    elif isinstance(limit, bool) or not isinstance(limit, numbers.Integral):
        raise TypeError(f"limit must be a number of bytes or a size such as '4G', not {type(limit).__name__}")
    elif not 0 < limit < 2**64:
        raise ParameterError(f"a memory limit of {limit} bytes is outside 1 .. 2**64 - 1")
    _engine.set_memory_limit(int(limit))


def random_seed():
    """Where Random Simple's shared random sequence stands (0 in a fresh process)."""
    return _engine.random_seed()


def set_random_seed(seed=0):
    """Start Random Simple's sequence over at `seed` (0 .. 2**32 - 1): after
    set_random_seed(0) an encoding draws what the first one of a fresh vortanex-cli does."""
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
    if not 0 <= seed < 2**32:
        raise ParameterError(f"seed {seed} is outside 0 .. 4294967295")
    _engine.set_random_seed(int(seed))
