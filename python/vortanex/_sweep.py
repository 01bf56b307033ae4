"""Rate-distortion sweeps as pandas data frames, and the arguments sweeps and studies share:
the varied parameter of the method and the codecs with their settings.

A sweep runs in the engine (TSweep: its rows on every core, in row order).
"""

import numbers

from . import _engine, _files, _methods
from ._errors import ParameterError

# The columns of vortanex-cli sweep --csv, in order, with their types.
COLUMNS = {"codec": object, "setting": object, "bytes": "int64", "bpp": "float64", "ratio": "float64",
           "psnr": "float64", "ssim": "float64", "encode_ms": "int64", "decode_ms": "int64"}


def frame(rows, columns):
    """Row tuples as a DataFrame of these columns and types (None becomes NaN)."""
    import pandas

    return pandas.DataFrame.from_records(rows, columns=list(columns)).astype(columns)


def varied(m, vary, given, target, function):
    """The parameter `vary` ({keyword: [values]}, or None) names and its values as the
    engine takes them: ("", []) for None. TypeError and ParameterError as a caller of
    `function` expects them."""
    if vary is None:
        return "", []
    if not isinstance(vary, dict):
        raise TypeError(f"vary must be a dict {{parameter: [values]}}, not {type(vary).__name__}")
    if len(vary) != 1:
        raise ValueError(f"a {function} varies one parameter; vary names {len(vary)}: {', '.join(map(str, vary))}")
    ((key, listed),) = vary.items()
    name = _methods.parameter(m, key, function)
    values = [_methods.number(name, key, value) for value in _listed(listed, f"vary[{key!r}]")]
    if not values:
        raise ParameterError(f"{key} lists no value")
    if name in given:
        raise TypeError(f"{function}() got {key!r} both in vary and as a keyword argument; "
                        "give its values only in vary")
    if target and name in m["targets"]:
        raise TypeError(f"the method {m['name']} aims at one target at a time, and vary already varies {key!r}")
    return name, values


def codec_series(codecs):
    """{codec: [settings]} as [(codec, [settings])], in order; each setting is the codec's
    to check."""
    if codecs is None:
        return []
    if not isinstance(codecs, dict):
        raise TypeError(f"codecs must be a dict {{codec: [settings]}}, not {type(codecs).__name__}")
    series = []
    for name, listed in codecs.items():
        if not isinstance(name, str):
            raise TypeError(f"a codec is named by a str, not {type(name).__name__} ({name!r})")
        settings = [_setting(value, f"codecs[{name!r}]") for value in _listed(listed, f"codecs[{name!r}]")]
        if not settings:
            raise ParameterError(f"the codec {name} lists no setting")
        series.append((name, settings))
    return series


def _listed(values, key):
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"{key} must be a list of values, not {type(values).__name__}")
    return list(values)


def _setting(value, key):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{key} must list numbers, not {type(value).__name__} ({value!r})")
    return float(value)


def sweep(picture, method="quadtree", vary=None, jpeg=None, codecs=None, *, threads=0, progress=None, **params):
    """Encode with every value of one parameter, JPEG at every quality and each codec at
    each of its settings, measuring each file as vortanex-cli sweep does.

    picture: an array, or the path of a picture file. vary: {keyword: [values]}, one
    parameter the method reads (for quadtree-rd one of its targets, or another parameter
    aiming at target_bytes or the target given). jpeg: JPEG qualities 1 .. 100 (as
    codecs={"jpeg": [...]}). codecs: {codec: [settings]} of vortanex.codecs() (jp2: compression
    ratios, the others qualities), as sweep --codec NAME=V1,... gives them. params: the
    method's other parameters, fixed for every row. threads: rows encoded at once (0, every
    core). progress: as for encode().

    Returns a pandas DataFrame with the columns of sweep --csv (codec, setting, bytes, bpp,
    ratio, psnr, ssim, encode_ms, decode_ms): the method's rows in the order of the values,
    then the JPEG rows, then each codec's. For a path the rows are the command line's, times
    aside; for an array the ratio is taken against its width x height bytes (there is no
    file). An unknown codec or a setting it refuses is a ValueError (vortanex.RangeError,
    vortanex.ParameterError).
    """
    m = _methods.method(method)
    given, target = _methods.values(m, params, "sweep")
    vary_name, vary_values = varied(m, vary, given, target, "sweep")
    qualities = [] if jpeg is None else [_methods.integer(q, "a JPEG quality") for q in jpeg]
    series = codec_series(codecs)
    source = _files.readable(picture, "picture") if _files.is_path(picture) else picture
    rows = _engine.sweep(source, m["name"], given, target, vary_name, vary_values, qualities, series,
                         _methods.integer(threads, "threads"), _methods.callback(progress))
    return frame(rows, COLUMNS)
