"""Paths and pictures as the functions of vortanex take them."""

import errno
import os
import stat

from . import _engine


def path_of(value, what="path"):
    """A str or os.PathLike as the engine's file name; a TypeError for anything else."""
    try:
        return os.fsdecode(os.fspath(value))
    except TypeError:
        raise TypeError(f"{what} must be a str or os.PathLike, not {type(value).__name__}") from None


def is_path(value):
    return isinstance(value, (str, os.PathLike))


def readable(value, what="path"):
    """The path of a file to read, with the system's refusal (FileNotFoundError,
    PermissionError, IsADirectoryError) as Python raises it; the engine refuses the rest
    (pipes, devices, empty files) with its own message."""
    path = path_of(value, what)
    mode = os.stat(path).st_mode
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    return path


def picture(value):
    """An array, or the picture of a file named by a path (as read_picture reads it)."""
    if is_path(value):
        return _engine.read_picture(readable(value))
    return value


def is_fci_name(path):
    return path.lower().endswith(".fci")
