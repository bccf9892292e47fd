"""Space-filling designs for sweeps, made with scipy.stats.qmc: a list of
design points (parameter name -> value) to put in a sweep description's
"points". Each range is checked against the parameter's own limits before
anything is drawn; whole-number parameters get whole values. Given a seed,
the same call gives the same points."""

import math
import numbers
from collections.abc import Mapping

from . import _core

_SCIPY_MISSING = "{}() needs SciPy (Debian: apt-get install python3-scipy)"


def latin_hypercube(ranges, n, seed=None, *, base=None):
    """n design points from a Latin hypercube over `ranges`.

    ranges: parameter name -> (low, high), in the order the points (and so
    the sweep's design columns) list them. A real parameter is drawn from
    [low, high); a whole-number parameter (kind "whole" in parameters()) takes
    whole values from low to high, both included, each about equally often:
    its unit draw is scaled to [low, high + 1) and rounded down. Each of the
    n strata of every parameter holds exactly one point.

    seed: any seed numpy.random.default_rng takes; the same seed gives the
    same points. base: optionally the sweep's base parameters; every point
    is then checked over it against all limits, those between parameters
    (num_typeA below init_firms, phi_min not above phi_max, ...) included.

    Returns a list of n dicts of plain ints and floats. A range outside the
    parameter's limits, an unknown or misspelt name, seed as a parameter,
    low >= high or a fractional bound of a whole-number parameter raises
    ValueError naming the parameter.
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


def _checked_ranges(ranges):
    if not isinstance(ranges, Mapping):
        raise TypeError(f"ranges is a dict of parameter name -> (low, high), got {type(ranges).__name__}")
    if not ranges:
        raise ValueError("ranges: name at least one parameter")
    limits = _core._parameter_limits()
    names, lows, highs, kinds = [], [], [], []
    for name, bounds in ranges.items():
        if name not in limits:
            try:  # the engine's message, with the closest known names
                _core._check_parameters({name: 0})
            except ValueError as error:
                raise ValueError(f"ranges: {error}") from None
            raise ValueError(f"ranges: unknown parameter {_text(name)!r}")
        if name == "seed":
            raise ValueError("seed: every run's seed is derived from the sweep's entropy_seed, so it cannot be "
                             "a design parameter")
        kind, least, most, range_text = limits[name]
        if isinstance(bounds, (str, bytes)) or not hasattr(bounds, "__len__") or len(bounds) != 2:
            raise ValueError(f"{name}: a range is a pair (low, high), got {bounds!r}")
        low, high = bounds
        if not (_number(low) and _number(high)) or not (math.isfinite(low) and math.isfinite(high)):
            raise ValueError(f"{name}: the bounds must be finite numbers, got ({low!r}, {high!r})")
        if kind == "whole":
            if low != math.floor(low) or high != math.floor(high):
                raise ValueError(f"{name}: a whole-number parameter needs whole bounds, got ({low!r}, {high!r})")
            low, high = int(low), int(high)
        else:
            low, high = float(low), float(high)
        if not low < high:
            raise ValueError(f"{name}: low must be below high, got ({low!r}, {high!r})")
        if (least is not None and low < least) or (most is not None and high > most):
            raise ValueError(f"{name}: the range ({low!r}, {high!r}) leaves the parameter's limits "
                             f"({range_text})")
        names.append(name)
        lows.append(low)
        highs.append(high)
        kinds.append(kind)
    return names, lows, highs, kinds


def _points(qmc, unit, names, lows, highs, kinds, base):
    import numpy

    # Whole parameters: [low, high + 1) rounded down gives each whole value
    # from low to high an equal share of the unit interval.
    upper = [high + 1 if kind == "whole" else high for high, kind in zip(highs, kinds)]
    scaled = qmc.scale(unit, numpy.asarray(lows, dtype=float), numpy.asarray(upper, dtype=float))
    points = []
    for row in scaled:
        point = {}
        for name, value, high, kind in zip(names, row, highs, kinds):
            point[name] = min(int(math.floor(value)), high) if kind == "whole" else float(value)
        points.append(point)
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
