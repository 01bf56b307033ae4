"""The exceptions of vortanex: one class per kind of engine error, each also the built-in
exception a Python caller expects (a refused value is a ValueError, a damaged file both an
OSError and a ValueError), so ``except ValueError`` and ``except vortanex.Error`` both work."""


class Error(Exception):
    """Base of every error the engine raises."""


class RangeError(Error, ValueError):
    """A value outside what it may be: a picture too small for the method's blocks, a
    target the encoding cannot reach, pictures of different sizes."""


class ParameterError(RangeError):
    """A parameter refused before anything runs, named as a keyword argument names it."""


class MemoryLimitError(RangeError, MemoryError):
    """Work that would need more memory than vortanex.memory_limit() allows; nothing was
    allocated. vortanex.set_memory_limit() raises the limit."""


class NumericError(Error, ArithmeticError):
    """An integer overflow or a floating-point fault the engine caught."""


class FileError(Error, OSError):
    """A file that could not be written (the previous file is kept)."""


class FormatError(FileError, ValueError):
    """A file or bytes that are damaged, truncated, or not of the kind expected."""


class Stopped(Error):
    """Work ended because its progress callback returned False; nothing was kept."""


class StudyError(Error):
    """Rows of a study that could not be coded, raised once the others are: `rows` holds the
    data frame of those that were (with its summary), `failures` a data frame of the others
    (picture, codec, setting, error)."""

    def __init__(self, message, rows=None, failures=None):
        super().__init__(message)
        self.rows = rows
        self.failures = failures


for _class in (Error, RangeError, ParameterError, MemoryLimitError, NumericError, FileError, FormatError, Stopped,
               StudyError):
    _class.__module__ = "vortanex"
del _class
