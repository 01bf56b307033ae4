"""Measures between pictures, the JPEG writer and picture files."""

import os

from . import _engine, _files, _methods
from ._code import Code, load


def _reproduction(value):
    """A picture and its file's size as compare() takes it: a path (an .fci file decoded
    with 8 iterations at zoom 1, as vortanex-cli compare does, else a picture file), a Code
    (decoded so, its size that of its file) or an array (no size)."""
    if isinstance(value, Code):
        return value.decode(), value.size
    if _files.is_path(value):
        path = _files.readable(value)
        size = os.path.getsize(path)
        if _files.is_fci_name(path):
            return load(path).decode(), size
        return _engine.read_picture(path), size
    return value, None


def compare(a, b):
    """Measure the reproduction `b` against the source `a`, as vortanex-cli compare does.

    Each may be a 2-D uint8 array, a Code, or a path (an .fci file, decoded with 8
    iterations at zoom 1, or a picture file read_picture() reads). Returns a dict with the numbers of compare --json
    (width, height, size1, size2, ratio, rmse, psnr, ssim; sizes and ratio are None for
    arrays, ssim None below 8 x 8 pixels, psnr 1e99 for equal pictures) and "difference",
    the difference picture as an array (128 where equal, 2 gray levels per unit of
    difference, lighter where `a` is brighter).
    """
    picture1, size1 = _reproduction(a)
    picture2, size2 = _reproduction(b)
    measured = _engine.compare(picture1, picture2)
    ratio = size1 / size2 if size1 and size2 else None
    result = {"width": measured["width"], "height": measured["height"], "size1": size1, "size2": size2,
              "ratio": ratio}
    for key in ("rmse", "psnr", "ssim", "difference"):
        result[key] = measured[key]
    return result


def jpeg(picture, quality=90):
    """The bytes of a grayscale baseline JPEG of the picture (an array or a path) at quality
    1 .. 100, identical to the file vortanex-cli jpeg writes."""
    return _engine.jpeg(_files.picture(picture), _methods.integer(quality, "quality"))


def read_picture(path):
    """A picture file as a (height, width) uint8 array, as vortanex-cli reads it: BMP (every
    layout the engine reads itself), JPEG, and the comparison codecs' files by their ending
    (JPEG 2000 .jp2, .j2k, .j2c; WebP .webp, its blue channel; JPEG XL .jxl). Other formats
    are left to the desktop program's Qt codec and refused here."""
    return _engine.read_picture(_files.readable(path))


def write_bmp(path, picture):
    """Write the picture (a 2-D uint8 array) as a 24-bit gray BMP, as vortanex-cli decode
    writes one, atomically: a failed write keeps the previous file."""
    _engine.write_bmp(_files.path_of(path), picture)
