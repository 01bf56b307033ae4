"""The comparison codecs: a picture written by JPEG (baseline or optimised), JPEG 2000, WebP
or JPEG XL through each one's own library, and such files read back as gray levels."""

import numbers

from . import _engine, _files, _methods
from ._errors import ParameterError

_CODECS = _engine.codecs()


def codecs():
    """Every comparison codec by name, in the order of vortanex-cli codec --help, each with
    its title, its one setting ("quality", or for jp2 "ratio") with help, minimum, maximum
    (inf: none), integer and default, the file endings it writes and reads (the first is
    the one written), whether it can aim at a size (target_bytes), and the shared library
    and Debian package it is opened from (empty for the linked libjpeg)."""
    return {name: dict(info, extensions=list(info["extensions"])) for name, info in _CODECS.items()}


def _codec_name(name):
    if not isinstance(name, str):
        raise TypeError(f"the codec must be named by a str, not {type(name).__name__}")
    if name not in _CODECS:
        raise ParameterError(f"there is no codec {name!r}; the codecs are {', '.join(_CODECS)}")
    return name


def codec(picture, name, setting=None, *, target_bytes=None, extension=None):
    """The bytes of the picture written by the codec `name` at its `setting`, identical to
    the file vortanex-cli codec IN OUT --codec NAME --quality SETTING writes.

    picture: a 2-D uint8 array or a picture file's path. setting: the codec's quality (jp2:
    its compression ratio, at least 1); its default (vortanex.codecs()) when neither it nor
    target_bytes is given. target_bytes: aim at a file size instead, where the codec's
    library offers it (jp2, webp), as --target-bytes does. extension: the file's ending,
    which picks a layout where the codec has two (".j2k" or ".j2c": a bare JPEG 2000
    codestream; ".jp2", the default, the JP2 file format).

    A setting the codec refuses is a vortanex.ParameterError (a ValueError) naming the
    values allowed; a codec whose library is missing a vortanex.FileError naming the Debian
    package to install.
    """
    name = _codec_name(name)
    if setting is not None and target_bytes is not None:
        raise TypeError("codec() takes a setting or target_bytes, not both")
    if setting is None and target_bytes is None:
        setting = _CODECS[name]["default"]
    if setting is not None and (isinstance(setting, bool) or not isinstance(setting, numbers.Real)):
        raise TypeError(f"setting must be a number, not {type(setting).__name__} ({setting!r})")
    if target_bytes is not None:
        target_bytes = _methods.integer(target_bytes, "target_bytes")
    if extension is not None and not isinstance(extension, str):
        raise TypeError(f"extension must be a str such as '.j2k', not {type(extension).__name__}")
    return _engine.codec_encode(_files.picture(picture), name, None if setting is None else float(setting),
                                target_bytes, extension or "")


def codec_decode(data, name):
    """The picture a codec's file holds, from its bytes (bytes, bytearray, memoryview), as a
    (height, width) uint8 array: read as vortanex-cli reads the file (WebP: its blue
    channel). A damaged file, or one of another format, is a vortanex.FormatError."""
    name = _codec_name(name)
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data must be the file's bytes, not {type(data).__name__}")
    return _engine.codec_decode(bytes(data), name)
