"""Space-filling designs for sweeps, made with scipy.stats.qmc: a list of
design points (parameter name -> value) to put in a sweep description's
"points". Each range is checked against the parameter's own limits (the
engine's parameter table, and for a whole-number parameter the 64-bit whole
numbers it holds) before anything is drawn. Whole-number parameters get whole
values computed exactly from each unit draw, never through a rounded real;
a whole range wider than a unit draw can tell apart (2**53 values) is
refused. Given a seed, the same call gives the same points."""

import math
import numbers
from collections.abc import Mapping
from fractions import Fraction

from . import _core

_SCIPY_MISSING = "{}() needs SciPy (Debian: apt-get install python3-scipy)"


def latin_hypercube(ranges, n, seed=None, *, base=None):
    """n design points from a Latin hypercube over `ranges`.

    ranges: parameter name -> (low, high), in the order the points (and so
    the sweep's design columns) list them. A real parameter is drawn from
    [low, high); a whole-number parameter (kind "whole" in parameters()) takes
    whole values from low to high, both included, each about equally often:
    its unit draw u gives low + floor(u * (high - low + 1)), computed exactly.
    Each of the n strata of every parameter holds exactly one point.

    seed: any seed numpy.random.default_rng takes; the same seed gives the
    same points. base: optionally the sweep's base parameters; every point
    is then checked over it against all limits, those between parameters
    (num_typeA below init_firms, phi_min not above phi_max, ...) included.

    Returns a list of n dicts of plain ints and floats. A range outside the
    parameter's limits (a whole-number parameter holds -2**63 to 2**63 - 1
    where its own limits leave a side open), an unknown or misspelt name,
    seed as a parameter, low >= high, a fractional bound of a whole-number
    parameter or a whole range of more than 2**53 values raises ValueError
    naming the parameter and its limits.
    """
    qmc = _qmc("latin_hypercube")
    names, lows, highs, kinds = _checked_ranges(ranges)
    count = _count(n)
    unit = qmc.LatinHypercube(d=len(names), seed=seed).random(count)
    return _points(qmc, unit, names, lows, highs, kinds, base)


def sobol(ranges, n, seed=None, *, scramble=True, base=None):
    """n design points from a Sobol' sequence over `ranges` (scrambled unless
    scramble=False, and then the same points whatever the seed).

    As latin_hypercube for ranges, seed, base, whole-number parameters and
    errors. The sequence is balanced when n is a power of two; SciPy warns
    otherwise.
    """
    qmc = _qmc("sobol")
    names, lows, highs, kinds = _checked_ranges(ranges)
    count = _count(n)
    unit = qmc.Sobol(d=len(names), scramble=scramble, seed=seed).random(count)
    return _points(qmc, unit, names, lows, highs, kinds, base)


def _qmc(caller):
    try:
        from scipy.stats import qmc
    except ImportError:
        raise ImportError(_SCIPY_MISSING.format(caller)) from None
    return qmc


def _count(n):
    if isinstance(n, bool) or not isinstance(n, numbers.Integral) or n < 1:
        raise ValueError(f"n must be a whole number of points >= 1, got {n!r}")
    return int(n)


def _number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _finite(value):
    if isinstance(value, numbers.Integral):
        return True
    try:
        return math.isfinite(value)
    except (OverflowError, TypeError, ValueError):
        return False


# A unit draw is one double: it tells apart at most 2**53 whole values.
_WHOLE_SPAN_MOST = 2**53


def _whole_bound(value):
    """The exact int of a whole bound, or None when it has a fraction."""
    if isinstance(value, numbers.Integral):
        return int(value)
    return int(value) if value == math.floor(value) else None


def _checked_ranges(ranges, free_names=False):
    """Names, lows, highs and kinds of `ranges`. With free_names, a name that is
    no model parameter is a real variable without limits (for test functions)."""
    if not isinstance(ranges, Mapping):
        raise TypeError(f"ranges is a dict of parameter name -> (low, high), got {type(ranges).__name__}")
    if not ranges:
        raise ValueError("ranges: name at least one parameter")
    limits = _core._parameter_limits()
    whole_least, whole_most = _core._WHOLE_LIMITS
    names, lows, highs, kinds = [], [], [], []
    for name, bounds in ranges.items():
        if free_names and name not in limits:
            if not isinstance(name, str) or not name:
                raise ValueError(f"ranges: a name is a non-empty text, got {name!r}")
            kind, least, most, limits_text = "real", None, None, "any finite number"
        elif name not in limits:
            try:  # the engine's message, with the closest known names
                _core._check_parameters({name: 0})
            except ValueError as error:
                raise ValueError(f"ranges: {error}") from None
            raise ValueError(f"ranges: unknown parameter {_text(name)!r}")
        if name == "seed":
            raise ValueError("seed: every run's seed is derived from the sweep's entropy_seed, so it cannot be "
                             "a design parameter")
        if not (free_names and name not in limits):
            kind, least, most, limits_text = limits[name]
        if isinstance(bounds, (str, bytes)) or not hasattr(bounds, "__len__") or len(bounds) != 2:
            raise ValueError(f"{name}: a range is a pair (low, high), got {bounds!r}")
        low, high = bounds
        given = f"({low!r}, {high!r})"
        if not (_number(low) and _number(high)) or not (_finite(low) and _finite(high)):
            raise ValueError(f"{name}: the bounds must be finite numbers, got {given}")
        outside = f"{name}: the range {given} leaves the parameter's limits ({limits_text})"
        if kind == "whole":
            # Where the table leaves a side open, the limit is what the parameter holds.
            if least is None or most is None:
                outside = outside[:-1] + f"; a whole-number parameter holds {whole_least} to {whole_most})"
            least = whole_least if least is None else least
            most = whole_most if most is None else most
            low_int, high_int = _whole_bound(low), _whole_bound(high)
            if low_int is None or high_int is None:
                raise ValueError(f"{name}: a whole-number parameter needs whole bounds, got {given}")
            low, high = low_int, high_int
        else:
            try:
                low, high = float(low), float(high)
            except OverflowError:  # an int beyond every double
                raise ValueError(outside) from None
        if not low < high:
            raise ValueError(f"{name}: low must be below high, got {given}")
        if (least is not None and low < least) or (most is not None and high > most):
            raise ValueError(outside)
        if kind == "whole" and high - low + 1 > _WHOLE_SPAN_MOST:
            raise ValueError(f"{name}: the range {given} holds {high - low + 1} whole values; a design "
                             f"draws each point from one real number, which tells apart at most 2**53 "
                             f"({_WHOLE_SPAN_MOST}), so narrow it")
        names.append(name)
        lows.append(low)
        highs.append(high)
        kinds.append(kind)
    return names, lows, highs, kinds


def _points(qmc, unit, names, lows, highs, kinds, base):
    points = [{} for _ in range(len(unit))]
    for column, (name, low, high, kind) in enumerate(zip(names, lows, highs, kinds)):
        draws = unit[:, column]
        if kind == "whole":
            # low + floor(u * (high - low + 1)) in exact arithmetic: each whole
            # value from low to high takes an equal share of the unit interval.
            span = high - low + 1
            values = [min(low + math.floor(Fraction(float(u)) * span), high) for u in draws]
        elif math.isfinite(high - low):
            values = [float(v) for v in qmc.scale(draws[:, None], [low], [high])[:, 0]]
        else:
            # A range wider than the largest double: weigh the ends instead.
            values = [float(low * (1.0 - u) + high * u) for u in draws]
        for point, value in zip(points, values):
            point[name] = min(max(value, low), high)
    if base is not None:
        _check_over_base(points, base)
    return points


def _check_over_base(points, base):
    if not isinstance(base, Mapping):
        raise TypeError(f"base is a dict of parameter name -> value, got {type(base).__name__}")
    for number, point in enumerate(points, start=1):
        try:
            _core._check_parameters({**base, **point})
        except ValueError as error:
            raise ValueError(f"point {number} over the base: {error}") from None


def _text(name):
    return str(name).encode("unicode_escape").decode("ascii")
