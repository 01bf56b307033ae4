"""Rate-distortion sweeps as pandas data frames.

A sweep runs in the engine (TSweep: its rows on every core, in row order). Studies of many
pictures, locally or as Dask tasks, belong here too: they plan their rows in Python, run one
engine call per row, and gather the rows into one frame of the same columns.
"""

from . import _engine, _files, _methods
from ._errors import ParameterError

# The columns of vortanex-cli sweep --csv, in order, with their types.
COLUMNS = {"codec": object, "setting": object, "bytes": "int64", "bpp": "float64", "ratio": "float64",
           "psnr": "float64", "ssim": "float64", "encode_ms": "int64", "decode_ms": "int64"}


def sweep(picture, method="quadtree", vary=None, jpeg=None, *, threads=0, progress=None, **params):
    """Encode with every value of one parameter, and JPEG at every quality, measuring each
    file as vortanex-cli sweep does.

    picture: an array, or the path of a BMP or JPEG file. vary: {keyword: [values]}, one
    parameter the method reads (for quadtree-rd one of its targets, or another parameter
    aiming at target_bytes or the target given). jpeg: JPEG qualities 1 .. 100. params:
    the method's other parameters, fixed for every row. threads: rows encoded at once (0,
    every core). progress: as for encode().

    Returns a pandas DataFrame with the columns of sweep --csv (codec, setting, bytes, bpp,
    ratio, psnr, ssim, encode_ms, decode_ms), the method's rows in the order of the values,
    then the JPEG rows. For a path the rows are the command line's, times aside; for an
    array the ratio is taken against its width x height bytes (there is no file).
    """
    import pandas

    m = _methods.method(method)
    given, target = _methods.values(m, params, "sweep")
    vary_name, vary_values = "", []
    if vary is not None:
        if not isinstance(vary, dict):
            raise TypeError(f"vary must be a dict {{parameter: [values]}}, not {type(vary).__name__}")
        if len(vary) != 1:
            raise ValueError(f"a sweep varies one parameter; vary names {len(vary)}: {', '.join(map(str, vary))}")
        ((key, listed),) = vary.items()
        vary_name = _methods.parameter(m, key, "sweep")
        if isinstance(listed, (str, bytes)) or not hasattr(listed, "__iter__"):
            raise TypeError(f"vary[{key!r}] must be a list of values, not {type(listed).__name__}")
        vary_values = [_methods.number(vary_name, key, value) for value in listed]
        if not vary_values:
            raise ParameterError(f"{key} lists no value")
        if vary_name in given:
            raise TypeError(f"sweep() got {key!r} both in vary and as a keyword argument; give its values only in vary")
        if target and vary_name in m["targets"]:
            raise TypeError(f"the method {m['name']} aims at one target at a time, and vary already varies {key!r}")
    qualities = [] if jpeg is None else [_methods.integer(q, "a JPEG quality") for q in jpeg]
    source = _files.readable(picture, "picture") if _files.is_path(picture) else picture
    columns = _engine.sweep(source, m["name"], given, target, vary_name, vary_values, qualities,
                            _methods.integer(threads, "threads"), _methods.callback(progress))
    return pandas.DataFrame(columns).astype(COLUMNS)
