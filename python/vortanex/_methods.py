"""The method registry seen from Python: keyword arguments named as the registry names its
parameters (``-`` written ``_``, ``lambda`` written ``lambda_``), checked for their type here
and for their value by the engine, with the registry's defaults and messages."""

import keyword
import numbers

from . import _engine
from ._errors import ParameterError

PARAMETERS = {p["name"]: p for p in _engine.parameters()}
METHODS = {m["name"]: m for m in _engine.methods()}


def keyword_of(name):
    """"quad-min" -> "quad_min", "lambda" -> "lambda_"."""
    spelled = name.replace("-", "_")
    return spelled + "_" if keyword.iskeyword(spelled) else spelled


# Keyword -> registry name; ``**{"lambda": 50}`` is accepted too.
_BY_KEYWORD = {keyword_of(name): name for name in PARAMETERS}
_BY_KEYWORD.update({name.replace("-", "_"): name for name in PARAMETERS})


def _number_text(value):
    return str(int(value)) if float(value).is_integer() and abs(value) < 2**53 else repr(value)


def method(name):
    """The registry's entry of a method named "quadtree-rd" or "quadtree_rd"."""
    if not isinstance(name, str):
        raise TypeError(f"method must be a str, not {type(name).__name__}")
    found = METHODS.get(name.replace("_", "-"))
    if found is None:
        raise ParameterError(f"no encoding method is called {name!r}; the methods are {', '.join(METHODS)}")
    return found


def defaults(m):
    """The method's parameters with their defaults, by keyword (its first target only)."""
    values = {}
    for name in m["parameters"]:
        p = PARAMETERS[name]
        if p["target"] and name != m["targets"][0]:
            continue
        value = m["defaults"].get(name, p["default"])
        values[keyword_of(name)] = int(value) if p["integer"] else value
    return values


def _listing(m):
    names = []
    for name in m["parameters"]:
        p = PARAMETERS[name]
        default = m["defaults"].get(name, p["default"])
        names.append(f"{keyword_of(name)}={_number_text(default)}" if not p["target"] else keyword_of(name))
    return ", ".join(names)


def integer(value, key):
    """An int (or numpy integer) given as `key`, for the engine to check its range; a
    TypeError for anything else."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{key} must be an integer, not {type(value).__name__}")
    if not -2**63 <= value < 2**63:
        raise ParameterError(f"{key} {value} is outside the 64-bit integers")
    return int(value)


def callback(progress):
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable taking the fraction done, or None; not {type(progress).__name__}")
    return progress


def number(name, key, value):
    """A parameter's value as the engine takes it (a float): a TypeError unless it is a
    number of the parameter's type; its range is the engine's to check."""
    p = PARAMETERS[name]
    kind = "an integer" if p["integer"] else "a number"
    wanted = numbers.Integral if p["integer"] else numbers.Real
    if isinstance(value, bool) or not isinstance(value, wanted):
        raise TypeError(f"{key} must be {kind}, not {type(value).__name__} ({value!r})")
    try:
        return float(value)
    except OverflowError:
        raise ParameterError(f"{key.rstrip('_')} {value} is outside {p['range']}") from None


def parameter(m, key, function):
    """The registry name of keyword `key` for method `m`; a TypeError for a keyword that
    names no parameter or one the method does not read."""
    name = _BY_KEYWORD.get(key)
    if name is None:
        raise TypeError(f"{function}() got an unexpected keyword argument {key!r}; "
                        f"the parameters of {m['name']} are {_listing(m)}")
    if name not in m["parameters"]:
        raise TypeError(f"{function}() got the keyword argument {key!r}, which the method {m['name']} "
                        f"does not read; its parameters are {_listing(m)}")
    return name


def values(m, params, function):
    """The values given as keyword arguments, by registry name, and the target they aim at
    ("" for the method's default target)."""
    given, targets = {}, []
    for key, value in params.items():
        name = parameter(m, key, function)
        given[name] = number(name, key, value)
        if PARAMETERS[name]["target"]:
            targets.append(key)
    if len(targets) > 1:
        raise TypeError(f"the method {m['name']} aims at one target at a time; got {', '.join(targets)}")
    return given, (_BY_KEYWORD[targets[0]] if targets else "")


def describe():
    """Every method with its parameters, defaults and ranges, for the docstrings."""
    lines = []
    for m in METHODS.values():
        lines.append(f"{m['name']} ({m['title']}):")
        for name in m["parameters"]:
            p = PARAMETERS[name]
            default = m["defaults"].get(name, p["default"])
            if p["target"]:
                first = " (the default target)" if name == m["targets"][0] else ""
                head = f"{keyword_of(name)}: target{first}, {_number_text(default)} when aimed at"
            else:
                head = f"{keyword_of(name)}={_number_text(default)}"
            lines.append(f"    {head}; {p['range']}. {p['help']}.")
    return "\n".join(lines)
