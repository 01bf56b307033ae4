"""Fractal codes: encoding a picture, loading and saving .fci files, and looking into a code
(its decoded picture, its blocks, the trace of its decoding)."""

import warnings

from . import _engine, _files, _methods


class Code:
    """A fractal code: the bytes of its .fci file and the code they hold.

    Made by vortanex.encode() or vortanex.load(). Everything read from it (decode(),
    blocks, trace()) is read from the file's code, exactly as vortanex-cli reads the file.
    """

    __slots__ = ("_code", "method", "parameters", "outcome")

    def __init__(self, code, info=None):
        self._code = code
        info = info or {}
        #: The method that made the code ("quadtree", ...), None for a loaded code.
        self.method = info.get("method")
        #: The values it encoded with, by keyword; {} for a loaded code.
        self.parameters = {_methods.keyword_of(k): _value(k, v) for k, v in info.get("parameters", {}).items()}
        #: What the encoding reported besides the code: "milliseconds", and for quadtree-rd
        #: "lambda" (the multiplier kept) and, aiming at a PSNR, "psnr" (the PSNR reached).
        self.outcome = {k: info[k] for k in ("milliseconds", "lambda", "psnr") if k in info}

    @property
    def type(self):
        """The .fci type: 1 Random Simple, 2 All Simple, 3 Quadtree (also Quadtree RD)."""
        return self._code.type

    @property
    def width(self):
        return self._code.width

    @property
    def height(self):
        return self._code.height

    @property
    def lattice(self):
        return self._code.lattice

    @property
    def size(self):
        """The .fci file's size in bytes."""
        return self._code.size

    def to_bytes(self):
        """The bytes of the .fci file, as vortanex-cli encode writes them."""
        return self._code.to_bytes()

    def save(self, path):
        """Write the .fci file to `path`, atomically: a failed write keeps the previous file."""
        self._code.save(_files.path_of(path))

    def decode(self, iterations=8, zoom=1, blur=0):
        """The decoded picture as a (height * zoom, width * zoom) uint8 array: `iterations`
        passes after the first from a black picture (0 .. 255), an integer zoom, and an
        optional `blur`-tap binomial smoothing (0: none, at most 25), as vortanex-cli decode
        writes it. Ctrl+C stops a long decoding."""
        return self._code.decode(
            _methods.integer(iterations, "iterations"), _methods.integer(zoom, "zoom"), _methods.integer(blur, "blur"))

    @property
    def blocks(self):
        """Every range block as a pandas DataFrame with the columns of vortanex-cli info
        --blocks --csv (x, y, size, leaf, domain_x, domain_y, isometry, scale_code,
        offset_code, collage_mse); the leaf columns are missing (<NA>) for split nodes and
        collage_mse is NaN: list_blocks(source) gives it."""
        return self.list_blocks()

    def list_blocks(self, source=None):
        """The block listing of `blocks`, with each leaf's collage error against `source`
        (the picture the code was made of, an array or a path) as info --blocks --source
        gives it."""
        import pandas

        columns = self._code.blocks(None if source is None else _files.picture(source))
        missing = ~columns["leaf"]
        for name in ("domain_x", "domain_y", "isometry", "scale_code", "offset_code"):
            columns[name] = pandas.arrays.IntegerArray(columns[name], missing)
        return pandas.DataFrame(columns)

    def trace(self, source=None, iterations=8, zoom=1):
        """Every decoding pass as a pandas DataFrame with the columns of vortanex-cli decode
        --trace --csv (pass, change_mse, psnr, ssim); PSNR and SSIM against `source` (an
        array or a path of the decoded picture's size), NaN without one. The last pass
        measures what compare() gives for the decoded picture."""
        import pandas

        return pandas.DataFrame(self._code.trace(
            _methods.integer(iterations, "iterations"), _methods.integer(zoom, "zoom"),
            None if source is None else _files.picture(source)))

    def __eq__(self, other):
        return isinstance(other, Code) and self.to_bytes() == other.to_bytes()

    def __hash__(self):
        return hash(self.to_bytes())

    def __reduce__(self):
        # Pickled as its file, so that a code travels to another process (a Dask worker).
        info = {"parameters": {_methods._BY_KEYWORD[k]: v for k, v in self.parameters.items()}, **self.outcome}
        if self.method is not None:
            info["method"] = self.method
        return (_restore, (self.to_bytes(), info))

    def __repr__(self):
        made = f" by {self.method}" if self.method else ""
        return f"<vortanex.Code type {self.type}{made}, {self.width} x {self.height}, {self.size} bytes>"


def _value(name, value):
    return int(value) if _methods.PARAMETERS[name]["integer"] else value


def _restore(data, info):
    return Code(_engine.Code.from_bytes(data, "the pickled code"), info)


def encode(picture, method="quadtree", *, threads=0, progress=None, **params):
    """Encode a picture into a fractal code.

    picture: a 2-D uint8 array (height x width), anything numpy.asarray makes one of, or
    the path of a picture file (as read_picture reads it). method: "quadtree",
    "random-simple", "all-simple" or "quadtree-rd" (``_`` for ``-`` works too). params: the
    method's parameters by keyword, the others at their defaults (below); quadtree-rd aims
    at one target, target_bytes unless lambda_ or target_psnr is given. threads: threads to
    search with (0, every core; the code is the same for every count). progress: called about every 50 ms with
    the fraction done; returning False stops the encoding (vortanex.Stopped), and so does
    an exception it raises (which propagates), and Ctrl+C (KeyboardInterrupt).

    The code's bytes are those vortanex-cli encode writes for the same picture and
    parameters. Random Simple draws from one sequence per process, as in the window: the
    first such encoding of a process, or one after set_random_seed(0), gives the command
    line's file.

    A wrong type or an unknown keyword is a TypeError; a value the method refuses is a
    vortanex.ParameterError (a ValueError) with the registry's message.

    Methods and parameters (keyword=default; allowed values):
    """
    m = _methods.method(method)
    given, target = _methods.values(m, params, "encode")
    code, info = _engine.encode(_files.picture(picture), m["name"], given, target,
                                _methods.integer(threads, "threads"), _methods.callback(progress))
    if info["rounded_domains"] > 0:
        lattice = int(info["parameters"]["lattice"])
        warnings.warn(f"with lattice {lattice} the file stores domain positions rounded down to multiples of "
                      f"{lattice}: {info['rounded_domains']} of {info['coded_blocks']} blocks will decode with a "
                      "domain the encoder did not choose (use lattice 1, or the quadtree, to keep them)", stacklevel=2)
    return Code(code, info)


encode.__doc__ = encode.__doc__.rstrip() + "\n\n" + "\n".join("    " + line for line in _methods.describe().splitlines())


def load(source):
    """The code of an .fci file: a path, or the file's bytes (bytes, bytearray, memoryview).
    A damaged file, or one that holds no code, is a vortanex.FormatError (a ValueError and
    an OSError) with the engine's message; a missing file a FileNotFoundError."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Code(_engine.Code.from_bytes(bytes(source), "the .fci bytes"))
    return Code(_engine.Code.from_file(_files.readable(source, "source")))
