"""Global sensitivity analysis: which parameters move an outcome, and how much.

Two designs, each with the statistics that read it:

- saltelli_design() and sobol_indices(): variance-based (Sobol') indices,
  first-order by the estimator of Saltelli et al. (2010), "Variance based
  sensitivity analysis of model output. Design and estimator for the total
  sensitivity index", Computer Physics Communications 181, and total by that
  of Jansen (1999), "Analysis of variance designs for model output", Computer
  Physics Communications 117. Their intervals come from a bootstrap over the
  base samples.
- morris_design() and morris_indices(): elementary effects (Morris, 1991,
  "Factorial sampling plans for preliminary computational experiments",
  Technometrics 33), with mu_star as proposed by Campolongo, Cariboni and
  Saltelli (2007), "An effective screening design for sensitivity analysis
  of large models", Environmental Modelling & Software 22.

A design is a DataFrame with one column per parameter, in the order of
`ranges`, and one row per point to evaluate, in a fixed order (given below);
the statistics take the design and one outcome value per row, in that order.
Parameters of the model are checked against their limits and whole-number
parameters take whole values, as latin_hypercube() and sobol() do; any other
name is a real variable without limits, so the same helpers serve test
functions. Debian's SciPy (1.10) has the quasi-Monte Carlo module these
designs draw from (scipy.stats.qmc) but no function for Sobol' indices
(scipy.stats.sobol_indices came with SciPy 1.11), so the estimators are here.
"""

import math
import numbers
import warnings

try:  # with pandas, which needs it; the package imports without either
    import numpy
except ImportError:
    numpy = None

from . import _designs


def _pandas(who):
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{who}() needs pandas (Debian: apt-get install python3-pandas)") from None
    return pandas


def _design_frame(who, unit, names, lows, highs, kinds, attrs):
    """The design points of the unit draws `unit` (one row each) as a DataFrame."""
    pandas = _pandas(who)
    qmc = _designs._qmc(who)
    points = _designs._points(qmc, unit, names, lows, highs, kinds, None)
    columns = {}
    for name, kind in zip(names, kinds):
        values = [point[name] for point in points]
        columns[name] = numpy.array(values, dtype=numpy.int64 if kind == "whole" else numpy.float64)
    frame = pandas.DataFrame(columns, columns=names)
    frame.attrs["design"] = attrs
    return frame


def _ranges_record(names, lows, highs):
    return {name: [low, high] for name, low, high in zip(names, lows, highs)}


def _needs_numpy(who):
    if numpy is None:
        raise ImportError(f"{who}() needs NumPy (Debian: apt-get install python3-numpy)")


def saltelli_design(ranges, n, seed=None, groups=1):
    """The points of a Saltelli design for Sobol' indices: n * (d + 2) rows.

    ranges: name -> (low, high) for each of the d varied parameters, in
    column order. n: the base samples (a power of two keeps the Sobol'
    sequence balanced; SciPy warns otherwise). seed: any seed
    numpy.random.default_rng takes; the same seed gives the same points.

    Two n x d matrices A and B are the two halves of n points of SciPy's
    scrambled Sobol' sequence in 2d dimensions; AB_i is A with column i taken
    from B. groups: with G > 1 (dividing n), the base samples are G
    independently scrambled sequences of n / G points each, one after the
    other (their scrambles seeded by numpy.random.SeedSequence(seed).spawn(G);
    seed must then be a whole number or None), so that sobol_indices() can
    give intervals from the spread of the G groups' estimates (randomized
    quasi-Monte Carlo, Owen, 1997, "Scrambled net variance for integrals of
    smooth functions", Annals of Statistics 25), which the bootstrap, made
    for independent draws, overstates for a quasi-random design. The rows come in n blocks of d + 2, one block per base sample j:
    A_j, AB_1j, ..., AB_dj, B_j (row j * (d + 2) + k, k = 0 for A, i for AB_i,
    d + 1 for B). Each unit draw becomes a value as in latin_hypercube().

    Returns a DataFrame with one column per parameter (int64 for whole-number
    parameters of the model, float64 otherwise); attrs["design"] records
    kind, n, seed and ranges. Errors as latin_hypercube(), except that a
    name that is no model parameter is a real variable without limits.
    """
    _needs_numpy("saltelli_design")
    qmc = _designs._qmc("saltelli_design")
    names, lows, highs, kinds = _designs._checked_ranges(ranges, free_names=True)
    count = _designs._count(n)
    d = len(names)
    if isinstance(groups, bool) or not isinstance(groups, numbers.Integral) or groups < 1 or count % groups:
        raise ValueError(f"groups must be a whole number >= 1 that divides n ({count}), got {groups!r}")
    groups = int(groups)
    if groups == 1:
        base = qmc.Sobol(d=2 * d, scramble=True, seed=seed).random(count)
    else:
        if seed is not None and (isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or seed < 0):
            raise ValueError(f"seed: a design in groups takes a whole number >= 0 or None, got {seed!r}")
        children = numpy.random.SeedSequence(seed).spawn(groups)
        base = numpy.concatenate([qmc.Sobol(d=2 * d, scramble=True, seed=numpy.random.default_rng(child))
                                  .random(count // groups) for child in children])
    a, b = base[:, :d], base[:, d:]
    blocks = numpy.empty((count, d + 2, d))
    blocks[:, 0, :] = a
    for i in range(d):
        blocks[:, 1 + i, :] = a
        blocks[:, 1 + i, i] = b[:, i]
    blocks[:, d + 1, :] = b
    unit = blocks.reshape(count * (d + 2), d)
    attrs = {"kind": "saltelli", "n": count, "seed": seed, "ranges": _ranges_record(names, lows, highs)}
    if groups > 1:
        attrs["groups"] = groups
    return _design_frame("saltelli_design", unit, names, lows, highs, kinds, attrs)


def morris_design(ranges, trajectories, levels=4, seed=None):
    """The points of a Morris screening design: trajectories * (d + 1) rows.

    Each trajectory starts at a random point of the grid of `levels` values
    per parameter (0, 1/(levels - 1), ..., 1 of the range) and moves one
    parameter at a time, in a random order, by levels / (2 (levels - 1)) of
    its range (half the levels): up from the lower half of the grid, down from
    the upper half, so that every level is used about equally often. The rows
    come in blocks of d + 1, one block per trajectory; consecutive rows of a
    block differ in exactly one parameter. Each grid value becomes a value as
    in latin_hypercube() (a whole-number parameter's range must hold at least
    `levels` values, so that no step leaves it where it was).

    levels: an even whole number >= 2. seed: any seed numpy.random.default_rng
    takes; the same seed gives the same points. Returns a DataFrame as
    saltelli_design() does (attrs["design"] records kind, trajectories,
    levels, seed and ranges).
    """
    _needs_numpy("morris_design")
    names, lows, highs, kinds = _designs._checked_ranges(ranges, free_names=True)
    count = _designs._count(trajectories)
    if isinstance(levels, bool) or not isinstance(levels, numbers.Integral) or levels < 2 or levels % 2:
        raise ValueError(f"levels must be an even whole number >= 2, got {levels!r}")
    levels = int(levels)
    for name, low, high, kind in zip(names, lows, highs, kinds):
        if kind == "whole" and high - low + 1 < levels:
            raise ValueError(f"{name}: the range ({low}, {high}) holds {high - low + 1} whole values, fewer than "
                             f"the {levels} levels; widen it or take fewer levels")
    d = len(names)
    rng = numpy.random.default_rng(seed)
    half = levels // 2
    unit = numpy.empty((count, d + 1, d))
    for t in range(count):
        start = rng.integers(0, levels, size=d)
        order = rng.permutation(d)
        current = start.copy()
        unit[t, 0, :] = current
        for s, i in enumerate(order, start=1):
            current[i] += half if current[i] < half else -half
            unit[t, s, :] = current
    unit = unit.reshape(count * (d + 1), d) / (levels - 1)
    attrs = {"kind": "morris", "trajectories": count, "levels": levels, "seed": seed,
             "ranges": _ranges_record(names, lows, highs)}
    return _design_frame("morris_design", unit, names, lows, highs, kinds, attrs)


def _outcome(who, design, y, block):
    """The design's values (rows x d) and y as a float array (rows, or rows x replicates), checked."""
    _needs_numpy(who)
    if not hasattr(design, "columns") or not hasattr(design, "to_numpy"):
        raise TypeError(f"{who}: design is the DataFrame a design function returns, got {type(design).__name__}")
    d = len(design.columns)
    if d == 0:
        raise ValueError(f"{who}: the design has no parameter columns")
    # C order whatever y's, so that sums run in one order and the indices do not depend on the layout.
    values = numpy.ascontiguousarray(numpy.asarray(y, dtype=numpy.float64))
    if values.ndim > 2:
        raise ValueError(f"{who}: y is one value per point, or one row of replicates per point; got {values.ndim} "
                         f"dimensions")
    values = values.reshape(-1) if values.ndim < 2 else values
    rows = len(design)
    if len(values) != rows:
        raise ValueError(f"{who}: y has {len(values)} values for the design's {rows} points; give one per point, "
                         f"in the design's order")
    size = block(d)
    if rows == 0 or rows % size:
        raise ValueError(f"{who}: a design of {d} parameters has a multiple of {size} points, this one {rows}")
    recorded = design.attrs.get("design") if isinstance(getattr(design, "attrs", None), dict) else None
    if isinstance(recorded, dict):
        count = recorded.get("n", recorded.get("trajectories"))
        if isinstance(count, numbers.Integral) and count * size != rows:
            raise ValueError(f"{who}: the design records {count} blocks of {size} rows, but has {rows} rows; "
                             f"rows were added or dropped")
    if not numpy.all(numpy.isfinite(values)):
        bad = numpy.argwhere(~numpy.isfinite(values))[0]
        where = ", ".join(str(int(i)) for i in bad)
        raise ValueError(f"{who}: y[{where}] is {values[tuple(bad)]!r}; every outcome must be a finite number")
    return design.to_numpy(dtype=numpy.float64), values


def _check_saltelli_blocks(design, points):
    """Refuses a design whose blocks are not A, AB_1, ..., AB_d, B (rows reordered, or another design)."""
    d = len(design.columns)
    blocks = points.reshape(-1, d + 2, d)
    a, b = blocks[:, 0, :], blocks[:, d + 1, :]
    for i in range(d):
        expected = a.copy()
        expected[:, i] = b[:, i]
        wrong = numpy.flatnonzero(~numpy.all(blocks[:, 1 + i, :] == expected, axis=1))
        if wrong.size:
            j = int(wrong[0])
            raise ValueError(f"sobol_indices: rows {j * (d + 2)} to {j * (d + 2) + d + 1} are not a block A, "
                             f"AB_1, ..., AB_{d}, B (row {j * (d + 2) + 1 + i} is not row {j * (d + 2)} with "
                             f"{design.columns[i]!r} from row {j * (d + 2) + d + 1}); the design's rows were "
                             f"reordered or it is not a Saltelli design")


def _check_interval_options(who, confidence, resamples):
    if isinstance(confidence, bool) or not isinstance(confidence, numbers.Real) or not 0 < confidence < 1:
        raise ValueError(f"{who}: confidence must be a number between 0 and 1, got {confidence!r}")
    if isinstance(resamples, bool) or not isinstance(resamples, numbers.Integral) or resamples < 1:
        raise ValueError(f"{who}: resamples must be a whole number >= 1, got {resamples!r}")
    alpha = (1.0 - float(confidence)) / 2.0
    return alpha, 1.0 - alpha


def _saltelli_jansen(f_a, f_ab, f_b):
    """First-order (Saltelli 2010) and total (Jansen 1999) indices, along the last axis of the samples.

    f_a, f_b: (..., n); f_ab: (..., d, n). Returns (S1, ST), each (..., d)."""
    both = numpy.concatenate([f_a, f_b], axis=-1)
    variance = numpy.var(both, axis=-1)[..., None]
    # f(B) centred on the mean: the same index in exact arithmetic (the mean of
    # f(AB_i) - f(A) is 0 in expectation), but without the mean's square in
    # its sampling noise, which would swamp an outcome far from 0.
    centred = f_b - numpy.mean(both, axis=-1)[..., None]
    first = numpy.mean(centred[..., None, :] * (f_ab - f_a[..., None, :]), axis=-1) / variance
    total = 0.5 * numpy.mean((f_a[..., None, :] - f_ab) ** 2, axis=-1) / variance
    return first, total


def sobol_indices(design, y, *, confidence=0.95, resamples=1000, seed=0):
    """Sobol' indices of each parameter from a Saltelli design and its outcomes.

    design: the DataFrame saltelli_design() returns (or any with its layout:
    d parameter columns, n blocks of d + 2 rows, each A, AB_1, ..., AB_d, B;
    a design whose rows were reordered, or whose row count is not the one
    its attrs record, is refused). y: one outcome value per row, in the
    design's order, or one row of R replicates per design row (an array
    rows x R; replicate r of every row from the same seeds, as a sweep with
    common random numbers makes them).

    With m and V the mean and variance of the outcome over the rows of A and B
    (f(B) centred on m, as is usual, so that the estimate does not depend on
    where the outcome's zero lies):
      S1_i = mean_j (f(B)_j - m) (f(AB_i)_j - f(A)_j) / V    (Saltelli et al., 2010)
      ST_i = mean_j (f(A)_j - f(AB_i)_j)^2 / (2 V)            (Jansen, 1999)
    S1 is the share of the variance that the parameter explains alone, ST the
    share it takes part in, interactions included, so ST >= S1 but for
    noise. With replicates, f is the mean over them, and replicate_noise the
    share of V that is the replicates' noise: the residual variance of the
    rows of A and B after the rows' and the replicates' means (a replicate's
    common part, from seeds shared by every row, moves all rows alike), / R,
    over V; the part of the variance no parameter explains.

    Intervals (at `confidence`), from:
    - a design in G >= 2 groups (saltelli_design(groups=G)): the groups'
      estimates, index -+ t(G - 1) sd / sqrt(G) (randomized quasi-Monte
      Carlo; the groups are independent scrambles);
    - otherwise the percentile interval of `resamples` bootstrap samples of
      the n base samples (whole blocks drawn with replacement, from
      numpy.random.default_rng(seed)); this treats the base samples as
      independent draws, so for a quasi-random design it is wider than the
      estimates' spread over seeds;
    - with replicates, besides: the spread of the indices over `resamples`
      bootstrap samples of the replicates (whole columns, since replicate r
      shares its seeds across rows), added to the base samples' as
      independent variances: index -+ q sqrt(se_base^2 + se_replicates^2),
      q the normal (or, with groups, Student's t) quantile.

    Returns a DataFrame indexed by parameter (named "parameter") with the
    columns S1, S1_low, S1_high, ST, ST_low, ST_high (and replicate_noise
    with replicates). ValueError when y does not match the design or is not
    finite; an outcome that does not vary over A and B gives NaN indices and
    a RuntimeWarning.
    """
    pandas = _pandas("sobol_indices")
    low_q, high_q = _check_interval_options("sobol_indices", confidence, resamples)
    points, values = _outcome("sobol_indices", design, y, lambda d: d + 2)
    _check_saltelli_blocks(design, points)
    d = len(design.columns)
    replicated = values.ndim == 2 and values.shape[1] >= 2
    runs = values if values.ndim == 2 else values[:, None]
    means = runs.mean(axis=1)
    blocks = means.reshape(-1, d + 2)
    f_a, f_ab, f_b = blocks[:, 0], blocks[:, 1:d + 1].T, blocks[:, d + 1]
    columns = ("S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high") + (("replicate_noise",) if replicated else ())
    index = pandas.Index(list(design.columns), name="parameter")
    if numpy.var(numpy.concatenate([f_a, f_b])) == 0.0:
        # No variance to share out: every index is undefined (NaN), and the
        # other outcomes of an analysis go on.
        warnings.warn("sobol_indices: the outcome is the same at every point of A and B, so it has no variance "
                      "to share out; the indices are NaN", RuntimeWarning, stacklevel=2)
        nan = numpy.full(d, math.nan)
        return pandas.DataFrame({name: nan for name in columns}, index=index)
    first, total = _saltelli_jansen(f_a, f_ab, f_b)
    n = len(f_a)
    recorded = design.attrs.get("design") if isinstance(getattr(design, "attrs", None), dict) else None
    groups = recorded.get("groups", 1) if isinstance(recorded, dict) else 1
    rng = numpy.random.default_rng(seed)
    frame = {"S1": first, "ST": total}
    if groups >= 2:
        from scipy import stats
        size = n // groups
        per_group = [_saltelli_jansen(f_a[g * size:(g + 1) * size], f_ab[:, g * size:(g + 1) * size],
                                      f_b[g * size:(g + 1) * size]) for g in range(groups)]
        base_se = [numpy.std([group[k] for group in per_group], axis=0, ddof=1) / math.sqrt(groups)
                   for k in range(2)]
        quantile = float(stats.t.ppf(high_q, groups - 1))
        base_bounds = None
    else:
        boot_first = numpy.empty((int(resamples), d))
        boot_total = numpy.empty((int(resamples), d))
        # In slices, so that memory stays near 32 MB whatever n and resamples.
        per_slice = max(1, 4_000_000 // max(1, n * (d + 2)))
        for begin in range(0, int(resamples), per_slice):
            end = min(int(resamples), begin + per_slice)
            picks = rng.integers(0, n, size=(end - begin, n))
            with numpy.errstate(divide="ignore", invalid="ignore"):
                boot_first[begin:end], boot_total[begin:end] = _saltelli_jansen(
                    f_a[picks], numpy.moveaxis(f_ab[:, picks], 0, 1), f_b[picks])
        base_bounds = [(numpy.nanquantile(boot, low_q, axis=0), numpy.nanquantile(boot, high_q, axis=0))
                       for boot in (boot_first, boot_total)]
        base_se = [numpy.nanstd(boot, axis=0, ddof=1) for boot in (boot_first, boot_total)]
        from scipy import stats
        quantile = float(stats.norm.ppf(high_q))
    if replicated:
        r = runs.shape[1]
        replicate_se = _replicate_spread(runs, d, r, int(resamples), rng)
        ab_rows = numpy.concatenate([runs.reshape(-1, d + 2, r)[:, 0, :], runs.reshape(-1, d + 2, r)[:, d + 1, :]])
        # Replicate r's seeds are the same at every row, so its common part
        # moves every row alike and is no noise between rows: the noise is
        # what is left after the rows' and the replicates' means (a two-way
        # layout without interaction), over R for the mean of R.
        residual = ab_rows - ab_rows.mean(axis=1, keepdims=True) - ab_rows.mean(axis=0, keepdims=True) + \
            ab_rows.mean()
        noise = float((residual ** 2).sum() / ((len(ab_rows) - 1) * (r - 1)) / r)
        frame["replicate_noise"] = numpy.full(d, noise / float(numpy.var(numpy.concatenate([f_a, f_b]))))
    for k, name in enumerate(("S1", "ST")):
        if replicated:
            spread = numpy.sqrt(base_se[k] ** 2 + replicate_se[k] ** 2)
            frame[f"{name}_low"], frame[f"{name}_high"] = frame[name] - quantile * spread, frame[name] + quantile * spread
        elif base_bounds is None:
            frame[f"{name}_low"] = frame[name] - quantile * base_se[k]
            frame[f"{name}_high"] = frame[name] + quantile * base_se[k]
        else:
            frame[f"{name}_low"], frame[f"{name}_high"] = base_bounds[k]
    return pandas.DataFrame({name: frame[name] for name in columns}, index=index)


def _replicate_spread(runs, d, r, resamples, rng):
    """The standard deviations of S1 and ST over bootstrap samples of the replicates (whole columns)."""
    picks = rng.integers(0, r, size=(resamples, r))
    firsts, totals = [], []
    for pick in picks:
        blocks = runs[:, pick].mean(axis=1).reshape(-1, d + 2)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            first, total = _saltelli_jansen(blocks[:, 0], blocks[:, 1:d + 1].T, blocks[:, d + 1])
        firsts.append(first)
        totals.append(total)
    return numpy.nanstd(firsts, axis=0, ddof=1), numpy.nanstd(totals, axis=0, ddof=1)


def morris_indices(design, y, *, confidence=0.95, resamples=1000, seed=0):
    """Elementary effects of each parameter from a Morris design and its outcomes.

    design: the DataFrame morris_design() returns (or any with its layout:
    blocks of d + 1 rows whose consecutive rows differ in one parameter). y:
    one outcome value per row, in the design's order.

    An elementary effect is (y after a step - y before) / (the step in the
    parameter's own units), so a linear outcome's effect is its coefficient
    whatever the range. Per parameter over the trajectories: mu (the mean
    effect), mu_star (the mean absolute effect: how much the parameter
    matters), sigma (their standard deviation, n - 1: how much its effect
    depends on where the others are, through interactions or curvature; NaN
    for one trajectory), and mu_star_low and mu_star_high, the percentile
    interval of mu_star over `resamples` bootstrap samples of the
    trajectories (numpy.random.default_rng(seed)).

    Effects in the parameters' own units cannot be ranked across
    parameters of different units, so the same figures also come scaled by
    each parameter's range (the effect of moving it across its whole range,
    in the outcome's units; Saltelli et al., 2008, "Global sensitivity
    analysis: the primer", ch. 3): mu_star_scaled, mu_star_scaled_low,
    mu_star_scaled_high and sigma_scaled are mu_star, its interval and sigma
    times the range's width (from the design's attrs, or the column's
    spread for a design without them). With replicates (y rows x R), the
    outcome is their mean.

    Returns a DataFrame indexed by parameter with the columns mu, mu_star,
    mu_star_low, mu_star_high, sigma, mu_star_scaled, mu_star_scaled_low,
    mu_star_scaled_high and sigma_scaled. ValueError when y does not match the
    design (its row count, or that its attrs record) or two consecutive rows
    of a trajectory do not differ in exactly one parameter.
    """
    pandas = _pandas("morris_indices")
    low_q, high_q = _check_interval_options("morris_indices", confidence, resamples)
    points, values = _outcome("morris_indices", design, y, lambda d: d + 1)
    if values.ndim == 2:
        values = values.mean(axis=1)
    d = len(design.columns)
    count = len(values) // (d + 1)
    flat_points = points
    points = points.reshape(count, d + 1, d)
    values = values.reshape(count, d + 1)
    effects = numpy.full((count, d), math.nan)
    for t in range(count):
        for s in range(1, d + 1):
            step = points[t, s] - points[t, s - 1]
            moved = numpy.flatnonzero(step != 0)
            if len(moved) != 1:
                row = t * (d + 1) + s
                raise ValueError(f"morris_indices: rows {row - 1} and {row} of the design differ in {len(moved)} "
                                 f"parameters; consecutive rows of a trajectory differ in exactly one")
            i = int(moved[0])
            if not math.isnan(effects[t, i]):
                raise ValueError(f"morris_indices: trajectory {t + 1} moves {design.columns[i]!r} twice")
            effects[t, i] = (values[t, s] - values[t, s - 1]) / step[i]
    absolute = numpy.abs(effects)
    rng = numpy.random.default_rng(seed)
    picks = rng.integers(0, count, size=(int(resamples), count))
    boot = absolute[picks].mean(axis=1)
    sigma = effects.std(axis=0, ddof=1) if count > 1 else numpy.full(d, math.nan)
    recorded = design.attrs.get("design") if isinstance(getattr(design, "attrs", None), dict) else None
    ranges = recorded.get("ranges") if isinstance(recorded, dict) else None
    if isinstance(ranges, dict) and list(ranges) == list(design.columns):
        width = numpy.array([float(ranges[name][1]) - float(ranges[name][0]) for name in design.columns])
    else:
        width = flat_points.max(axis=0) - flat_points.min(axis=0)
    frame = pandas.DataFrame({
        "mu": effects.mean(axis=0),
        "mu_star": absolute.mean(axis=0),
        "mu_star_low": numpy.quantile(boot, low_q, axis=0),
        "mu_star_high": numpy.quantile(boot, high_q, axis=0),
        "sigma": sigma,
    }, index=pandas.Index(list(design.columns), name="parameter"))
    for name in ("mu_star", "mu_star_low", "mu_star_high"):
        frame[name.replace("mu_star", "mu_star_scaled")] = frame[name] * width
    frame["sigma_scaled"] = frame["sigma"] * width
    return frame
