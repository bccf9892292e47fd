"""Calibration by the method of simulated moments (McFadden, 1989, "A method
of simulated moments for estimation of discrete response models without
numerical integration", Econometrica 57): the parameter values whose
simulated run-level outcomes come closest to a set of target moments.

Each candidate is one sweep of a single design point, made with the sweep
machinery into its own folder under out/evaluations (named by a digest of
the sweep's canonical text), so that a calibration that stops can be called
again and reads the candidates it already made instead of running them
again. Every candidate runs on the same replicate seeds (the sweeps share
entropy_seed and have common random numbers on), so two candidates differ
only by their parameters and the objective does not jump with the draws.
The search itself is SciPy's (scipy.optimize.differential_evolution or
scipy.optimize.minimize with Nelder-Mead), over the ranges scaled to the
unit cube.
"""

import dataclasses
import hashlib
import math
import numbers
import os
import threading
from collections.abc import Mapping

from . import _core, _designs

_STATISTICS = ("mean", "sd", "acf1", "min", "max", "final")
_METHODS = ("differential_evolution", "nelder-mead")
# The objective of a candidate whose runs failed: worse than any that went well.
_FAILED = 1e300


@dataclasses.dataclass
class CalibrationResult:
    """What calibrate() found.

    parameters: the best candidate (name -> value); objective: its value;
    moments: a DataFrame indexed by moment with target, simulated, weight and
    contribution (weight * (simulated - target)^2, which add up to the
    objective); path: one row per evaluation in the order the search made
    them (evaluation, the parameters, objective, cached: whether the folder
    already held it, folder); evaluations: how many the search asked for;
    stopped: why the search ended; folder: out.
    """

    parameters: dict
    objective: float
    moments: object
    path: object
    evaluations: int
    stopped: str
    folder: str


class _BudgetSpent(Exception):
    pass


def _moment_names(targets):
    if not isinstance(targets, Mapping) or not targets:
        raise ValueError("targets: give a dict of moment -> value, such as {'Employment Rate__mean': 0.9}")
    labels = set(_core.SERIES_LABELS)
    measures = {row["name"] for row in _core._measure_rows()}
    series, moments = [], []
    for name, value in targets.items():
        if not isinstance(name, str) or "__" not in name:
            raise ValueError(f"targets: a moment is SERIES__STATISTIC (statistic one of {', '.join(_STATISTICS)}), "
                             f"got {name!r}")
        column, statistic = name.rsplit("__", 1)
        if statistic not in _STATISTICS:
            raise ValueError(f"targets: {name!r}: the statistic must be one of {', '.join(_STATISTICS)}")
        if column not in labels and column not in measures:
            raise ValueError(f"targets: {name!r}: {column!r} is neither an indicator nor a measure")
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value):
            raise ValueError(f"targets: {name!r} must be a finite number, got {value!r}")
        if column not in series:
            series.append(column)
        moments.append(name)
    return series, moments


def _weights(moments, targets, weights):
    if weights is None:
        # Relative deviations: each moment counts by its distance in units of its own size.
        return {m: 1.0 / targets[m] ** 2 if targets[m] != 0 else 1.0 for m in moments}
    if not isinstance(weights, Mapping) or set(weights) != set(moments):
        raise ValueError("weights: give one weight per target moment, by the same names")
    for name, value in weights.items():
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not value >= 0 or math.isinf(value):
            raise ValueError(f"weights: {name!r} must be a finite number >= 0, got {value!r}")
    return {m: float(weights[m]) for m in moments}


def _whole_count(value, what, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise ValueError(f"{what} must be a whole number >= {least}, got {value!r}")
    return int(value)


class _Evaluator:
    """Runs candidates as sweeps into folders and scores them against the targets."""

    def __init__(self, template, ranges, moments, targets, weights, out, client, budget):
        self.template = template
        self.names, self.lows, self.highs, self.kinds = ranges
        self.moments, self.targets, self.weights = moments, targets, weights
        self.out, self.client, self.budget = out, client, budget
        self.path = []
        self.simulated = {}
        self.requests = 0
        self.lock = threading.Lock()

    def parameters(self, unit):
        point = {}
        for u, name, low, high, kind in zip(unit, self.names, self.lows, self.highs, self.kinds):
            u = min(max(float(u), 0.0), 1.0)
            point[name] = low + round(u * (high - low)) if kind == "whole" else low + u * (high - low)
        return point

    def __call__(self, unit):
        # Numbered when asked for, so that the path has the search's order
        # even when an executor finishes candidates in another.
        with self.lock:
            if self.requests >= self.budget:
                raise _BudgetSpent
            self.requests += 1
            number = self.requests
        point = self.parameters(unit)
        objective, cached, folder = self.evaluate(point)
        with self.lock:
            # Relative to out, where path.csv is: the path stays right wherever the caller was.
            self.path.append({"evaluation": number, **point, "objective": objective, "cached": cached,
                              "folder": os.path.relpath(folder, self.out)})
            self.path.sort(key=lambda row: row["evaluation"])
        return objective

    def evaluate(self, point):
        from ._summary import outcomes
        from ._sweep import _sweep_text, sweep

        description = dict(self.template, points=[point])
        text = _sweep_text(description)
        folder = os.path.join(self.out, "evaluations", hashlib.sha256(text.encode()).hexdigest()[:16])
        cached = os.path.exists(os.path.join(folder, "outcomes.csv"))
        frame = sweep(description, self.client, out=folder, progress=False)
        if frame.attrs["failed_runs"]:
            self.simulated[folder] = None
            return _FAILED, cached, folder
        table = outcomes(frame)
        simulated = {m: float(table[m].mean()) for m in self.moments}
        self.simulated[folder] = simulated
        objective = sum(self.weights[m] * (simulated[m] - self.targets[m]) ** 2 for m in self.moments)
        return float(objective), cached, folder


def calibrate(targets, ranges, *, base=None, steps, burn_in, replicates, weights=None,
              method="differential_evolution", budget=100, seed=0, out, client=None):
    """Parameter values whose simulated moments match `targets`, by the method of simulated moments.

    targets: moment -> value, a moment being a run-level outcome
    SERIES__STATISTIC as in outcomes(): an indicator label or a measure name,
    and one of mean, sd, acf1, min, max, final, each over the months after
    burn_in (e.g. {"Employment Rate__mean": 0.93, "firm_price_sd__mean": 0.07}).
    ranges: parameter -> (low, high), the model's limits checked as by
    latin_hypercube(); a whole-number parameter takes the nearest whole value.
    base: the parameters shared by every candidate; steps, burn_in,
    replicates: each candidate's months, burn-in and runs.

    The simulated moment is the mean over the replicates of the run-level
    outcome; the objective is sum_k weight_k (simulated_k - target_k)^2.
    weights: moment -> weight; by default 1 / target_k^2 (1 for a target of
    0), so that each moment counts by its relative deviation.

    method: "differential_evolution" (scipy.optimize.differential_evolution,
    deferred updating, no polishing, seeded by `seed`) or "nelder-mead"
    (scipy.optimize.minimize with bounds, from the middle of the ranges).
    budget: the most candidates the search evaluates; it stops there and
    gives the best so far. seed also is the sweeps' entropy_seed: every
    candidate runs on the same replicate seeds (common random numbers).

    out: the folder of the calibration: out/evaluations/<digest>/ holds each
    candidate's sweep folder (household-sweep's layout, outcomes.csv
    included) and out/path.csv the search path (its folder column relative
    to out: evaluations/<digest>). Calling again with the same
    arguments makes the same search and reads each candidate already made
    from its folder. client: a distributed.Client (or an executor); each
    candidate's replicates then run on it, and differential evolution
    evaluates a generation's candidates at once.

    Returns a CalibrationResult. ValueError names a bad argument.
    """
    try:
        import numpy
        import pandas
        from scipy import optimize
    except ImportError:
        raise ImportError("calibrate() needs NumPy, pandas and SciPy (Debian: apt-get install python3-numpy "
                          "python3-pandas python3-scipy)") from None
    series, moments = _moment_names(targets)
    targets = {m: float(targets[m]) for m in moments}
    weights = _weights(moments, targets, weights)
    checked = _designs._checked_ranges(ranges)
    if method not in _METHODS:
        raise ValueError(f"method must be one of {', '.join(_METHODS)}, got {method!r}")
    budget = _whole_count(budget, "budget", 1)
    steps = _whole_count(steps, "steps", 1)
    burn_in = _whole_count(burn_in, "burn_in", 0)
    replicates = _whole_count(replicates, "replicates", 1)
    seed = _whole_count(seed, "seed", 0)
    if out is None:
        raise ValueError("out: give the folder the calibration keeps its evaluations in")
    out = os.fspath(out)
    labels = [s for s in series if s in _core.SERIES_LABELS]
    recorded = [s for s in series if s not in _core.SERIES_LABELS]
    template = {"steps": steps, "base": dict(base or {}), "replicates": replicates, "entropy_seed": seed,
                "common_random_numbers": True, "series": labels or [_core.SERIES_LABELS[0]],
                "outcomes": {"burn_in": burn_in, "series": series}}
    if recorded:
        template["measures"] = recorded
    # The template must be a sweep the program takes (base, steps, burn-in, series) before anything runs.
    from ._sweep import _sweep_text
    names, lows, highs, _ = checked
    _sweep_text(dict(template, points=[{n: (lo + hi) / 2 if isinstance(lo, float) else lo
                                        for n, lo, hi in zip(names, lows, highs)}]))

    os.makedirs(out, exist_ok=True)
    evaluator = _Evaluator(template, checked, moments, targets, weights, out, client, budget)
    d = len(names)
    stopped = "converged"
    try:
        if method == "differential_evolution":
            options = dict(bounds=[(0.0, 1.0)] * d, seed=seed, polish=False, updating="deferred",
                           maxiter=10**6, popsize=max(5, math.ceil(10 / d)), tol=1e-8)
            if client is not None:
                import concurrent.futures
                pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
                options["workers"] = lambda func, points: list(pool.map(func, points))
            try:
                found = optimize.differential_evolution(evaluator, **options)
            finally:
                if client is not None:
                    pool.shutdown(wait=True)
            stopped = found.message
        else:
            start = numpy.full(d, 0.5)
            simplex = numpy.vstack([start, 0.5 + 0.25 * numpy.eye(d)])
            found = optimize.minimize(evaluator, start, method="Nelder-Mead", bounds=[(0.0, 1.0)] * d,
                                      options={"initial_simplex": simplex, "maxfev": budget, "xatol": 1e-4,
                                               "fatol": 1e-12})
            stopped = found.message
    except _BudgetSpent:
        stopped = f"the budget of {budget} evaluations is spent"
    finally:
        _write_path(out, evaluator.path)
    if not evaluator.path:
        raise RuntimeError("calibrate: the search made no evaluation")
    path = pandas.DataFrame(evaluator.path)
    best = evaluator.path[int(path["objective"].to_numpy().argmin())]
    simulated = evaluator.simulated.get(os.path.join(out, best["folder"]))
    table = pandas.DataFrame({
        "target": [targets[m] for m in moments],
        "simulated": [simulated[m] if simulated else math.nan for m in moments],
        "weight": [weights[m] for m in moments],
    }, index=pandas.Index(moments, name="moment"))
    table["contribution"] = table["weight"] * (table["simulated"] - table["target"]) ** 2
    return CalibrationResult(parameters={n: best[n] for n in names}, objective=best["objective"], moments=table,
                             path=path, evaluations=len(evaluator.path), stopped=str(stopped), folder=out)


def _write_path(out, path):
    """out/path.csv, the search so far, replaced whole (never left half-written)."""
    import pandas

    if not path:
        return
    target = os.path.join(out, "path.csv")
    part = target + ".part"
    pandas.DataFrame(path).to_csv(part, index=False)
    os.replace(part, target)
