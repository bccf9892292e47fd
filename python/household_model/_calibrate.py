"""Calibration by the method of simulated moments (McFadden, 1989, "A method
of simulated moments for estimation of discrete response models without
numerical integration", Econometrica 57; Pakes and Pollard, 1989,
"Simulation and the asymptotics of optimization estimators", Econometrica
57; Duffie and Singleton, 1993, "Simulated moments estimation of Markov
models of asset prices", Econometrica 61): the parameter values whose
simulated run-level outcomes come closest to a set of target moments, with
their standard errors, the test of the over-identifying restrictions and a
check that the moments identify the parameters.

Each candidate is one sweep of a single design point, made with the sweep
machinery into its own folder under out/evaluations (named by a digest of
the sweep's canonical text, which the folder's own record must match), so
that a calibration that stops can be called again and reads the candidates
it already made instead of running them again; beside each folder's tables,
moments.json keeps the digest of its series.csv, and a folder whose table
no longer has that digest is refused, not read. Every candidate runs on the
same replicate seeds (the sweeps share entropy_seed and have common random
numbers on), so two candidates differ only by their parameters and the
objective does not jump with the draws. A candidate asked for twice (a
simplex that comes back to a point, a whole-number parameter that rounds two
points to one) is evaluated once and counted once against the budget.
The search itself is SciPy's (scipy.optimize.differential_evolution,
scipy.optimize.minimize with Nelder-Mead or with Powell's method in bounds),
over the ranges scaled to the unit cube.

With the targets' covariance known (given, from data with its number of
observations, or from replicates of a target run on seeds of its own) the
estimate has two steps (Hansen, 1982, "Large sample properties of
generalized method of moments estimators", Econometrica 50): the first with
the weights given (by default 1 / target^2, each moment by its relative
deviation), the second with the efficient weights W = Omega^-1 from the
first step's estimate, where Omega = V + S / R is the covariance of the
difference simulated minus target: V the targets' covariance and S the
covariance of one run's moments, from runs at the first-step estimate on
seeds apart from the search's, divided by the R replicates each candidate
averages. For targets measured like one run (V = S) this is the usual
simulation-noise factor Omega = S (1 + 1 / R) (Lee and Ingram, 1991,
"Simulation estimation of time-series models", Journal of Econometrics 47;
Gourieroux and Monfort, 1996, "Simulation-based econometric methods",
ch. 2). At the second-step estimate theta:
  G, the moments' Jacobian, by central differences on the search's common
  random numbers (step h = step * the range's width, one-sided at a bound);
  Var(theta) = (G' W G)^-1 G' W Omega W G (G' W G)^-1, the sandwich, which
  is (G' Omega^-1 G)^-1 with the efficient W; standard errors its diagonal's
  roots and 95% intervals theta -+ 1.96 se (normal);
  J = g' Omega^-1 g (g the simulated minus target moments), chi-square with
  K - P degrees of freedom (K moments, P parameters) when the model holds;
  the identification check on Omega^-1/2 G D (D the ranges' widths): its
  singular values, rank and condition number, and for each parameter how
  many standard errors the moments move over the whole range (below 2: the
  moments barely move it), with a RuntimeWarning when the rank is short,
  the condition number above 1000 or a parameter barely moves the moments.
These rest on the moments being smooth in the parameters near theta, the
replicates independent, and the sample large enough for the normal
approximation: with few replicates the intervals are approximate.

Every calibration writes out/calibration.json (the record: targets and
their covariance or source, weights, ranges, method, budget, seeds, version)
and out/estimate.json (the estimate, standard errors, intervals, J and its
p-value, identification figures, the path of evaluations); calibrate(
record=...) and household-sweep --calibrate run the same estimation from
the record, and with the same folder run nothing again and write the same
estimate.json.
"""

import dataclasses
import hashlib
import json
import math
import numbers
import os
import threading
import warnings
from collections.abc import Mapping

from . import _core, _designs

_STATISTICS = ("mean", "sd", "acf1", "min", "max", "final")
_METHODS = ("differential_evolution", "nelder-mead", "powell")
# The objective of a candidate whose runs failed: worse than any that went well.
_FAILED = 1e300
# The record's fields, as calibration.json holds them.
_RECORD_FIELDS = ("version", "targets", "weights", "ranges", "base", "steps", "burn_in", "replicates", "method",
                  "budget", "seed", "covariance_replicates", "covariance_seed", "step")
# Moving a parameter over its whole range moves the moments by fewer
# standard errors than this: the moments barely identify it.
_WEAK = 2.0
_CONDITION = 1000.0


@dataclasses.dataclass
class CalibrationResult:
    """What calibrate() found.

    parameters: the best candidate (name -> value); objective: its value;
    moments: a DataFrame indexed by moment with target, simulated, weight and
    contribution (weight * (simulated - target)^2 for the weights of the last
    step, the diagonal of W; with the efficient W the contributions leave
    out the cross terms); path: one row per evaluation in the order the
    search made them (evaluation, step, the parameters, objective, cached:
    whether the folder already held it, folder); evaluations: how many
    distinct candidates were simulated; stopped: why the search ended;
    folder: out. With the targets' covariance: standard_errors and
    intervals (name -> value, name -> (low, high)), j_statistic, j_df and
    j_p_value, identification (a dict: rank, condition_number,
    singular_values, moves: name -> standard errors the moments move over the
    range, weak: the names that barely move them) and warnings; estimate is
    the content of estimate.json.
    """

    parameters: dict
    objective: float
    moments: object
    path: object
    evaluations: int
    stopped: str
    folder: str
    standard_errors: dict = None
    intervals: dict = None
    j_statistic: float = None
    j_df: int = None
    j_p_value: float = None
    identification: dict = None
    warnings: list = None
    estimate: dict = None


class _BudgetSpent(Exception):
    pass


def _moment_names(targets):
    if isinstance(targets, Mapping):
        names = list(targets)
        if not names:
            raise ValueError("targets: give a dict of moment -> value, such as {'Employment Rate__mean': 0.9}")
    elif isinstance(targets, (list, tuple)) and targets:
        names = list(targets)
    else:
        raise ValueError("targets: give a dict of moment -> value, such as {'Employment Rate__mean': 0.9}")
    labels = set(_core.SERIES_LABELS)
    measures = {row["name"] for row in _core._measure_rows()}
    series, moments = [], []
    for name in names:
        if not isinstance(name, str) or "__" not in name:
            raise ValueError(f"targets: a moment is SERIES__STATISTIC (statistic one of {', '.join(_STATISTICS)}), "
                             f"got {name!r}")
        column, statistic = name.rsplit("__", 1)
        if statistic not in _STATISTICS:
            raise ValueError(f"targets: {name!r}: the statistic must be one of {', '.join(_STATISTICS)}")
        if column not in labels and column not in measures:
            raise ValueError(f"targets: {name!r}: {column!r} is neither an indicator nor a measure")
        if name in moments:
            raise ValueError(f"targets: {name!r} is named twice")
        if isinstance(targets, Mapping):
            value = targets[name]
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


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _write_json(path, value):
    """path replaced whole by value as JSON (keys in the order given, numbers exact)."""
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1, allow_nan=False)
        file.write("\n")
    os.replace(part, path)


class _Simulator:
    """Runs sweeps of one point into folders under out and reads their moments.

    A folder is named by a digest of its sweep's canonical text and holds
    household-sweep's layout; moments.json beside its tables keeps the
    digest of its series.csv and the per-run moments. A folder made before
    is read, not run, when that digest still matches."""

    def __init__(self, template, moments, out, client):
        self.template, self.moments, self.out, self.client = template, moments, out, client
        self.lock = threading.Lock()

    def runs(self, point, where, replicates=None, entropy_seed=None):
        """The moments of each run of `point` (a list of lists, run order), whether the folder held them, its path."""
        from ._summary import outcomes
        from ._sweep import _sweep_text, sweep

        description = dict(self.template, points=[point])
        if replicates is not None:
            description["replicates"] = replicates
        if entropy_seed is not None:
            description["entropy_seed"] = entropy_seed
        text = _sweep_text(description)
        name = hashlib.sha256(text.encode()).hexdigest()[:16]
        folder = os.path.join(self.out, where, name)
        record = os.path.join(folder, "moments.json")
        if os.path.exists(record):
            with open(record, encoding="utf-8") as file:
                kept = json.load(file)
            series = os.path.join(folder, "series.csv")
            runs_table = os.path.join(folder, "runs.csv")
            if kept.get("sweep_sha256") != hashlib.sha256(text.encode()).hexdigest() or \
                    not os.path.exists(series) or kept.get("series_sha256") != _sha256(series) or \
                    not os.path.exists(runs_table) or kept.get("runs_sha256") != _sha256(runs_table) or \
                    kept.get("moments") != self.moments:
                raise ValueError(f"calibrate: the evaluation folder '{folder}' no longer holds the runs its "
                                 f"moments.json records (its series.csv, runs.csv or sweep changed); remove the "
                                 f"folder to run it again")
            return kept["runs"], True, os.path.relpath(folder, self.out)
        frame = sweep(description, self.client, out=folder, progress=False)
        if frame.attrs["failed_runs"]:
            return None, False, os.path.relpath(folder, self.out)
        table = outcomes(frame)
        runs = [[float(v) for v in row] for row in table[self.moments].to_numpy()]
        _write_json(record, {"sweep_sha256": hashlib.sha256(text.encode()).hexdigest(),
                             "series_sha256": _sha256(os.path.join(folder, "series.csv")),
                             "runs_sha256": _sha256(os.path.join(folder, "runs.csv")),
                             "moments": self.moments, "runs": runs})
        return runs, False, os.path.relpath(folder, self.out)


class _Evaluator:
    """The search's objective: each distinct candidate simulated once, numbered in the order asked for."""

    def __init__(self, simulator, ranges, targets, budget):
        self.simulator = simulator
        self.names, self.lows, self.highs, self.kinds = ranges
        self.targets, self.budget = targets, budget
        self.path = []
        self.known = {}  # parameter point -> (mean moments or None, cached, folder)
        self.lock = threading.Lock()
        self.step, self.weights, self.spent = 1, None, 0

    def parameters(self, unit):
        point = {}
        for u, name, low, high, kind in zip(unit, self.names, self.lows, self.highs, self.kinds):
            u = min(max(float(u), 0.0), 1.0)
            point[name] = low + round(u * (high - low)) if kind == "whole" else low + u * (high - low)
        return point

    def start(self, step, weights):
        """A new step of the search, with its weight matrix (a NumPy array) and its own budget."""
        self.step, self.weights, self.spent = step, weights, 0

    def objective(self, mean, weights=None):
        import numpy
        if mean is None:
            return _FAILED
        g = numpy.asarray(mean) - self.targets
        return float(g @ (self.weights if weights is None else weights) @ g)

    def mean_moments(self, point, count=True):
        """The mean moments of `point`, simulated at most once; counted against the step's budget when new."""
        key = tuple(point[n] for n in self.names)
        with self.lock:
            entry = self.known.get(key)
            if entry is None:
                if count:
                    if self.spent >= self.budget:
                        raise _BudgetSpent
                    self.spent += 1
                entry = self.known[key] = {"done": threading.Event(), "mean": None}
                number, step, weights = len(self.known), self.step, self.weights
                mine = True
            else:
                mine = False
        if not mine:
            # Asked for again (or while another thread makes it): the same evaluation, not another.
            entry["done"].wait()
            return entry["mean"]
        try:
            runs, cached, folder = self.simulator.runs(point, "evaluations")
            mean = None if runs is None else [sum(column) / len(column) for column in zip(*runs)]
            entry["mean"] = mean
        finally:
            entry["done"].set()
        objective = None
        if step != "jacobian":
            objective = self.objective(mean, weights)
        with self.lock:
            self.path.append({"evaluation": number, "step": step, **point, "objective": objective, "cached": cached,
                              "folder": folder, "moments": mean})
            self.path.sort(key=lambda row: row["evaluation"])
        return mean

    def __call__(self, unit):
        return self.objective(self.mean_moments(self.parameters(unit)))


def _search(evaluator, method, start, seed, client, budget):
    """Runs one step's search over the unit cube; returns why it stopped."""
    import numpy
    from scipy import optimize

    d = len(evaluator.names)
    bounds = [(0.0, 1.0)] * d
    try:
        if method == "differential_evolution":
            options = dict(bounds=bounds, seed=seed, polish=False, updating="deferred", maxiter=10**6,
                           popsize=max(5, math.ceil(10 / d)), tol=1e-8)
            if start is not None:
                options["x0"] = start
            pool = None
            if client is not None:
                import concurrent.futures
                pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
                options["workers"] = lambda func, points: list(pool.map(func, points))
            try:
                found = optimize.differential_evolution(evaluator, **options)
            finally:
                if pool is not None:
                    pool.shutdown(wait=True)
        elif method == "nelder-mead":
            x0 = numpy.full(d, 0.5) if start is None else numpy.asarray(start, dtype=float)
            # The simplex leans into the cube from wherever it starts.
            simplex = numpy.vstack([x0] + [x0 + numpy.where(x0[k] <= 0.5, 0.25, -0.25) * numpy.eye(d)[k]
                                           for k in range(d)])
            found = optimize.minimize(evaluator, x0, method="Nelder-Mead", bounds=bounds,
                                      options={"initial_simplex": simplex, "maxfev": 10 * budget + 100,
                                               "xatol": 1e-4, "fatol": 1e-12})
        else:
            x0 = numpy.full(d, 0.5) if start is None else numpy.asarray(start, dtype=float)
            found = optimize.minimize(evaluator, x0, method="Powell", bounds=bounds,
                                      options={"maxfev": 10 * budget + 100, "xtol": 1e-4, "ftol": 1e-12})
        return str(found.message)
    except _BudgetSpent:
        return f"the budget of {budget} evaluations is spent"


def _target_source(targets, moments, target_covariance, target_observations, target_run, seed):
    """The record's "targets": the moments with their values, covariance and source (nothing run yet)."""
    import numpy
    k = len(moments)
    entry = {"moments": moments, "values": None, "covariance": None, "observations": None, "run": None,
             "source": "given, no covariance"}
    if target_run is not None:
        if isinstance(targets, Mapping):
            raise ValueError("targets: with target_run the targets are made by its runs; give the moments' names "
                             "as a list")
        if target_covariance is not None or target_observations is not None:
            raise ValueError("target_run: the target run's replicates give the covariance; give no "
                             "target_covariance or target_observations with it")
        if not isinstance(target_run, Mapping) or set(target_run) - {"parameters", "replicates", "seed"} or \
                not isinstance(target_run.get("parameters", {}), Mapping):
            raise ValueError("target_run: give {'parameters': {...}, 'replicates': R, 'seed': S}")
        replicates = _whole_count(target_run.get("replicates"), "target_run.replicates", k + 1)
        run_seed = _whole_count(target_run.get("seed"), "target_run.seed", 0)
        if run_seed == seed:
            raise ValueError(f"target_run.seed: the target run's seeds must be apart from the search's "
                             f"(seed {seed}); give another")
        entry.update(run={"parameters": dict(target_run.get("parameters", {})), "replicates": replicates,
                          "seed": run_seed},
                     source="the mean of the replicates of a target run on seeds apart from the search's; "
                            "covariance: their sample covariance / replicates")
        return entry
    if not isinstance(targets, Mapping):
        raise ValueError("targets: give a dict of moment -> value (a list of names only with target_run)")
    entry["values"] = {m: float(targets[m]) for m in moments}
    if target_covariance is not None:
        matrix = numpy.asarray(getattr(target_covariance, "values", target_covariance), dtype=float)
        if matrix.shape != (k, k) or not numpy.isfinite(matrix).all() or not numpy.allclose(matrix, matrix.T):
            raise ValueError(f"target_covariance: give a symmetric {k} x {k} matrix of finite numbers, in the "
                             f"order of the targets ({', '.join(moments)})")
        if numpy.linalg.eigvalsh(matrix).min() < -1e-12 * max(1.0, abs(matrix).max()):
            raise ValueError("target_covariance: the matrix is not a covariance (it has a negative eigenvalue)")
        entry["covariance"] = matrix.tolist()
        if target_observations is not None:
            entry["observations"] = _whole_count(target_observations, "target_observations", 1)
            entry["source"] = "data: the covariance of one observation, divided by the observations"
        else:
            entry["source"] = "data: the covariance of the targets, given"
    elif target_observations is not None:
        raise ValueError("target_observations: give target_covariance (of one observation) with it")
    return entry


def _checked_record(record):
    """A record (calibration.json's content) checked field by field, its ranges as the search takes them."""
    if not isinstance(record, Mapping):
        raise ValueError("record: calibration.json holds a JSON object")
    missing = [f for f in _RECORD_FIELDS if f not in record]
    unknown = sorted(set(record) - set(_RECORD_FIELDS))
    if missing or unknown:
        raise ValueError(f"record: {'missing ' + missing[0] if missing else 'unknown field ' + unknown[0]} "
                         f"(a calibration record has {', '.join(_RECORD_FIELDS)})")
    targets = record["targets"]
    if not isinstance(targets, Mapping) or "moments" not in targets:
        raise ValueError("record.targets: an object with moments, values, covariance, observations, run, source")
    if targets.get("run") is not None:
        names = list(targets["moments"])
        source = _target_source(names, names, None, None, targets["run"], record["seed"])
    else:
        source = _target_source(targets.get("values"), _moment_names(targets.get("values"))[1],
                                targets.get("covariance"), targets.get("observations"), None, record["seed"])
    if list(source["moments"]) != list(targets["moments"]):
        raise ValueError("record.targets: the moments and the values name different moments")
    return source


def calibrate(targets=None, ranges=None, *, base=None, steps=None, burn_in=None, replicates=None, weights=None,
              method="differential_evolution", budget=100, seed=0, out=None, client=None,
              target_covariance=None, target_observations=None, target_run=None, covariance_replicates=None,
              covariance_seed=None, step=0.05, record=None):
    """Parameter values whose simulated moments match `targets`, by the method of simulated moments.

    targets: moment -> value, a moment being a run-level outcome
    SERIES__STATISTIC as in outcomes(): an indicator label or a measure name,
    and one of mean, sd, acf1, min, max, final, each over the months after
    burn_in (e.g. {"Employment Rate__mean": 0.93, "firm_price_sd__mean": 0.07}).
    ranges: parameter -> (low, high), the model's limits checked as by
    latin_hypercube(); a whole-number parameter takes the nearest whole value.
    base: the parameters shared by every candidate; steps, burn_in,
    replicates: each candidate's months, burn-in and runs (R).

    The targets' covariance, for the standard errors and the J-test (one of):
    target_covariance, the covariance matrix of the target values (in their
    order; a DataFrame or nested lists); with target_observations N, the
    covariance of one observation, the targets being means of N; or
    target_run={"parameters": {...}, "replicates": Rt, "seed": St} with
    targets a list of moment names: the targets are the means of Rt runs of
    base + parameters on entropy_seed St (apart from seed), their covariance
    the runs' sample covariance / Rt. Without any, only the first step is
    made and no inference is given.

    The simulated moment is the mean over the replicates of the run-level
    outcome; the objective is (simulated - target)' W (simulated - target).
    The first step's W is diagonal, from weights (moment -> weight; by
    default 1 / target^2, 1 for a target of 0); the second step's is
    Omega^-1, Omega = V + S / R, with S the covariance of one run's moments
    from covariance_replicates runs (default max(20, 4 K)) at the first-step
    estimate on entropy_seed covariance_seed (default seed + 1), and the
    search starts again from the first-step estimate. The formulas and
    papers are in the module's docstring. step: the central differences'
    step as a share of each range's width.

    method: "differential_evolution" (scipy.optimize.differential_evolution,
    deferred updating, no polishing, seeded by `seed`), "nelder-mead" or
    "powell" (scipy.optimize.minimize with bounds, from the middle of the
    ranges). budget: the most distinct candidates each step simulates; it
    stops there and gives the best so far. seed also is the sweeps'
    entropy_seed: every candidate runs on the same replicate seeds (common
    random numbers).

    out: the folder of the calibration: out/evaluations/<digest>/ holds each
    candidate's sweep folder (household-sweep's layout, outcomes.csv
    included), out/targets/ and out/covariance/ the target and covariance
    runs, out/path.csv the search path, out/calibration.json the record and
    out/estimate.json the result. Calling again with the same arguments, or
    with record= (the path of a calibration.json or its content), makes the
    same search and reads each candidate already made from its folder
    (with record=, every argument but out and client comes from the record;
    giving one of them too is a TypeError). client: a distributed.Client (or an executor); each candidate's
    replicates then run on it, and differential evolution evaluates a
    generation's candidates at once.

    Returns a CalibrationResult. ValueError names a bad argument.
    """
    try:
        import numpy  # noqa: F401
        import pandas  # noqa: F401
        from scipy import optimize  # noqa: F401
    except ImportError:
        raise ImportError("calibrate() needs NumPy, pandas and SciPy (Debian: apt-get install python3-numpy "
                          "python3-pandas python3-scipy)") from None
    if out is None:
        raise ValueError("out: give the folder the calibration keeps its evaluations in")
    out = os.fspath(out)
    if record is not None:
        given = [name for name, value in (("targets", targets), ("ranges", ranges), ("base", base),
                                          ("steps", steps), ("burn_in", burn_in), ("replicates", replicates),
                                          ("weights", weights), ("target_covariance", target_covariance),
                                          ("target_observations", target_observations),
                                          ("target_run", target_run),
                                          ("covariance_replicates", covariance_replicates),
                                          ("covariance_seed", covariance_seed)) if value is not None]
        given += [name for name, value, default in (("method", method, "differential_evolution"),
                                                    ("budget", budget, 100), ("seed", seed, 0),
                                                    ("step", step, 0.05)) if value != default]
        if given:
            raise TypeError(f"calibrate: give the record or the arguments, not both (got record= and {given[0]}=)")
        record = _read_record(record)
    else:
        record = _make_record(targets, ranges, base, steps, burn_in, replicates, weights, method, budget, seed,
                              target_covariance, target_observations, target_run, covariance_replicates,
                              covariance_seed, step)
    return _run(record, out, client)


def _read_record(record):
    if isinstance(record, (str, os.PathLike)):
        problem = _core.not_regular_file(os.fspath(record))
        if problem is not None:
            raise ValueError(f"record: {problem}")
        try:
            with open(record, encoding="utf-8") as file:
                record = json.load(file)
        except OSError as error:
            raise ValueError(f"record: cannot read '{os.fspath(record)}': {error.strerror}") from None
        except json.JSONDecodeError:
            raise ValueError(f"record: '{os.fspath(record)}' is not JSON") from None
    _checked_record(record)
    checked = dict(record)
    # The same checks as a call with arguments, so a record edited by hand is refused as they would be.
    again = _make_record(checked["targets"]["values"] if checked["targets"].get("run") is None
                         else checked["targets"]["moments"], checked["ranges"], checked["base"], checked["steps"],
                         checked["burn_in"], checked["replicates"], checked["weights"], checked["method"],
                         checked["budget"], checked["seed"],
                         checked["targets"].get("covariance"), checked["targets"].get("observations"),
                         checked["targets"].get("run"), checked["covariance_replicates"],
                         checked["covariance_seed"], checked["step"])
    again["version"] = checked["version"]
    return again


def _make_record(targets, ranges, base, steps, burn_in, replicates, weights, method, budget, seed,
                 target_covariance, target_observations, target_run, covariance_replicates, covariance_seed,
                 step):
    """calibration.json's content from calibrate()'s arguments, every one checked before anything runs."""
    series, moments = _moment_names(targets)
    seed = _whole_count(seed, "seed", 0)
    source = _target_source(targets, moments, target_covariance, target_observations, target_run, seed)
    checked = _designs._checked_ranges(ranges)
    if method not in _METHODS:
        raise ValueError(f"method must be one of {', '.join(_METHODS)}, got {method!r}")
    budget = _whole_count(budget, "budget", 1)
    for name, value in (("steps", steps), ("burn_in", burn_in), ("replicates", replicates)):
        if value is None:
            raise ValueError(f"{name}: give each candidate's {name.replace('_', '-')}")
    steps = _whole_count(steps, "steps", 1)
    burn_in = _whole_count(burn_in, "burn_in", 0)
    replicates = _whole_count(replicates, "replicates", 1)
    k = len(moments)
    inference = source["values"] is None or source["covariance"] is not None
    if covariance_replicates is None:
        covariance_replicates = max(20, 4 * k) if inference else None
    elif not inference:
        raise ValueError("covariance_replicates: the second step needs the targets' covariance (target_covariance "
                         "or target_run)")
    else:
        covariance_replicates = _whole_count(covariance_replicates, "covariance_replicates", k + 1)
    if covariance_seed is None:
        covariance_seed = seed + 1 if inference else None
    else:
        covariance_seed = _whole_count(covariance_seed, "covariance_seed", 0)
        if covariance_seed == seed:
            raise ValueError(f"covariance_seed: the covariance runs' seeds must be apart from the search's "
                             f"(seed {seed})")
    if isinstance(step, bool) or not isinstance(step, numbers.Real) or not 0 < step <= 0.25:
        raise ValueError(f"step must be a share of the ranges' widths above 0 and at most 0.25, got {step!r}")
    first_weights = None if weights is None else _weights(moments, {m: 1.0 for m in moments}, weights)
    labels = [s for s in series if s in _core.SERIES_LABELS]
    names, lows, highs, _ = checked
    # The template must be a sweep the program takes (base, steps, burn-in, series) before anything runs.
    from ._sweep import _sweep_text
    template = _template(base, steps, burn_in, replicates, seed, series, labels)
    _sweep_text(dict(template, points=[{n: (lo + hi) / 2 if isinstance(lo, float) else lo
                                        for n, lo, hi in zip(names, lows, highs)}]))
    if source["run"] is not None:
        _sweep_text(dict(template, base={**template["base"], **source["run"]["parameters"]}))
    return {"version": _core.__version__, "targets": source, "weights": first_weights,
            "ranges": {n: [lo, hi] for n, lo, hi in zip(names, lows, highs)}, "base": dict(base or {}),
            "steps": steps, "burn_in": burn_in, "replicates": replicates, "method": method, "budget": budget,
            "seed": seed, "covariance_replicates": covariance_replicates, "covariance_seed": covariance_seed,
            "step": float(step)}


def _template(base, steps, burn_in, replicates, seed, series, labels):
    recorded = [s for s in series if s not in _core.SERIES_LABELS]
    template = {"steps": steps, "base": dict(base or {}), "replicates": replicates, "entropy_seed": seed,
                "common_random_numbers": True, "series": labels or [_core.SERIES_LABELS[0]],
                "outcomes": {"burn_in": burn_in, "series": series}}
    if recorded:
        template["measures"] = recorded
    return template


def _run(record, out, client):
    import numpy
    import pandas
    from scipy import stats

    source = record["targets"]
    moments = list(source["moments"])
    series, _ = _moment_names(moments)
    labels = [s for s in series if s in _core.SERIES_LABELS]
    template = _template(record["base"], record["steps"], record["burn_in"], record["replicates"], record["seed"],
                         series, labels)
    checked = _designs._checked_ranges({n: tuple(r) for n, r in record["ranges"].items()})
    names, lows, highs, kinds = checked
    os.makedirs(out, exist_ok=True)
    _write_json(os.path.join(out, "calibration.json"), record)
    simulator = _Simulator(template, moments, out, client)
    k, p = len(moments), len(names)
    notes = []

    # The targets and their covariance V.
    if source["run"] is not None:
        run = source["run"]
        runs, _, _ = simulator.runs(run["parameters"], "targets", run["replicates"], run["seed"])
        if runs is None:
            raise RuntimeError("calibrate: a run of the target run failed; see out/targets")
        matrix = numpy.asarray(runs)
        values = matrix.mean(axis=0)
        target_cov = numpy.atleast_2d(numpy.cov(matrix, rowvar=False)) / len(matrix)
    else:
        values = numpy.array([source["values"][m] for m in moments])
        target_cov = None
        if source["covariance"] is not None:
            target_cov = numpy.asarray(source["covariance"], dtype=float)
            if source["observations"] is not None:
                target_cov = target_cov / source["observations"]
    targets = dict(zip(moments, values.tolist()))
    first = record["weights"] or _weights(moments, targets, None)
    evaluator = _Evaluator(simulator, checked, values, record["budget"])

    def best_of(step):
        rows = [r for r in evaluator.path if r["step"] == step and r["moments"] is not None]
        if not rows:
            return None
        scored = [(evaluator.objective(r["moments"]), r["evaluation"], r) for r in rows]
        return min(scored, key=lambda item: (item[0], item[1]))

    def unit_of(row):
        return [(row[n] - lo) / (hi - lo) if hi > lo else 0.5 for n, lo, hi in zip(names, lows, highs)]

    # Step 1: the weights given.
    evaluator.start(1, numpy.diag([first[m] for m in moments]))
    stopped = [_search(evaluator, record["method"], None, record["seed"], client, record["budget"])]
    found = best_of(1)
    if found is None:
        _write_path(out, evaluator.path, names)
        raise RuntimeError("calibrate: every candidate of the search failed")
    objective, _, best = found
    first_step = {"parameters": {n: best[n] for n in names}, "objective": objective}
    weight_matrix = evaluator.weights
    estimate = {"parameters": first_step["parameters"], "objective": objective}
    inference = None
    omega = None
    if target_cov is not None:
        # The covariance of one run's moments at the first-step estimate, on seeds apart from the search's.
        runs, _, _ = simulator.runs(first_step["parameters"], "covariance", record["covariance_replicates"],
                                    record["covariance_seed"])
        if runs is None:
            raise RuntimeError("calibrate: a covariance run failed; see out/covariance")
        per_run = numpy.atleast_2d(numpy.cov(numpy.asarray(runs), rowvar=False))
        omega = target_cov + per_run / record["replicates"]
        weight_matrix, note = _inverse(omega)
        if note:
            notes.append(note)
        # Step 2: the efficient weights, from the first step's estimate.
        evaluator.start(2, weight_matrix)
        stopped.append(_search(evaluator, record["method"], unit_of(best), record["seed"], client,
                               record["budget"]))
        # The first step's points count too: the second objective is defined on every point simulated.
        rows = [r for r in evaluator.path if r["moments"] is not None]
        scored = min(((evaluator.objective(r["moments"]), r["evaluation"], r) for r in rows),
                     key=lambda item: (item[0], item[1]))
        objective, _, best = scored
        estimate = {"parameters": {n: best[n] for n in names}, "objective": objective}
        inference = _inference(evaluator, best, names, lows, highs, kinds, values, omega, weight_matrix,
                               record["step"], per_run, target_cov, k, p, stats, notes)
    _write_path(out, evaluator.path, names)
    simulated = next(r["moments"] for r in evaluator.path if r["evaluation"] == best["evaluation"])
    table = pandas.DataFrame({
        "target": values.tolist(),
        "simulated": simulated,
        "weight": numpy.diag(weight_matrix).tolist(),
    }, index=pandas.Index(moments, name="moment"))
    table["contribution"] = table["weight"] * (table["simulated"] - table["target"]) ** 2
    path = pandas.DataFrame([{key: (math.nan if value is None and key == "objective" else value)
                              for key, value in row.items() if key != "moments"} for row in evaluator.path])
    document = {
        "version": _core.__version__,
        "parameters": estimate["parameters"],
        "objective": estimate["objective"],
        "first_step": first_step,
        "moments": {m: {"target": values[i].item(), "simulated": simulated[i]} for i, m in enumerate(moments)},
        "target_covariance": None if target_cov is None else target_cov.tolist(),
        "weights": weight_matrix.tolist(),
        **(inference or {"standard_errors": None, "intervals": None, "level": None, "J": None,
                         "moment_covariance": None, "run_covariance": None, "jacobian": None,
                         "identification": None}),
        "warnings": notes,
        "stopped": stopped,
        "evaluations": len(evaluator.path),
        "path": [{key: (None if key == "objective" and value == _FAILED else value)
                  for key, value in row.items() if key != "cached"} for row in evaluator.path],
    }
    _write_json(os.path.join(out, "estimate.json"), document)
    for note in notes:
        warnings.warn(f"calibrate: {note}", RuntimeWarning, stacklevel=3)
    result = CalibrationResult(parameters=estimate["parameters"], objective=estimate["objective"], moments=table,
                               path=path, evaluations=int((path["step"] != "jacobian").sum()),
                               stopped="; ".join(stopped), folder=out, warnings=notes, estimate=document)
    if inference:
        result.standard_errors = inference["standard_errors"]
        result.intervals = {n: tuple(v) for n, v in inference["intervals"].items()}
        result.j_statistic = inference["J"]["statistic"]
        result.j_df = inference["J"]["df"]
        result.j_p_value = inference["J"]["p_value"]
        result.identification = inference["identification"]
    return result


def _inverse(matrix):
    """The inverse of a covariance matrix, or its pseudo-inverse with a note when it is singular."""
    import numpy
    values = numpy.linalg.eigvalsh(matrix)
    if values.min() <= 1e-12 * max(values.max(), 0.0) or values.max() <= 0:
        return numpy.linalg.pinv(matrix, hermitian=True), ("the moments' covariance is singular (a moment is "
                                                           "constant or one is a combination of others); the "
                                                           "pseudo-inverse weights them")
    return numpy.linalg.inv(matrix), None


def _inference(evaluator, best, names, lows, highs, kinds, targets, omega, weights, step, per_run, target_cov,
               k, p, stats, notes):
    """Standard errors, intervals, the J-test and the identification check at `best`."""
    import numpy
    theta = numpy.array([best[n] for n in names], dtype=float)
    jacobian = numpy.zeros((k, p))
    points = []
    evaluator.step = "jacobian"
    for j, (name, low, high, kind) in enumerate(zip(names, lows, highs, kinds)):
        h = step * (high - low)
        if kind == "whole":
            h = max(1, round(h))
        down, up = max(low, theta[j] - h), min(high, theta[j] + h)
        if kind == "whole":
            down, up = int(round(down)), int(round(up))
        lower = {**{n: best[n] for n in names}, name: down}
        upper = {**{n: best[n] for n in names}, name: up}
        m_down = evaluator.mean_moments(lower, count=False)
        m_up = evaluator.mean_moments(upper, count=False)
        if m_down is None or m_up is None:
            raise RuntimeError(f"calibrate: a run for the Jacobian in {name} failed; see out/evaluations")
        jacobian[:, j] = (numpy.asarray(m_up) - numpy.asarray(m_down)) / (up - down)
        points.append({"parameter": name, "low": down, "high": up})
    g = numpy.asarray(next(r["moments"] for r in evaluator.path if r["evaluation"] == best["evaluation"])) - targets
    bread = jacobian.T @ weights @ jacobian
    bread_inverse = numpy.linalg.pinv(bread, hermitian=True)
    covariance = bread_inverse @ jacobian.T @ weights @ omega @ weights @ jacobian @ bread_inverse
    se = numpy.sqrt(numpy.clip(numpy.diag(covariance), 0.0, None))
    z = float(stats.norm.ppf(0.975))
    # Identification: the Jacobian in standard errors of the moments per whole range.
    root = _inverse_root(omega)
    scaled = root @ jacobian @ numpy.diag([hi - lo for lo, hi in zip(lows, highs)])
    singular = numpy.linalg.svd(scaled, compute_uv=False)
    rank = int((singular > 1e-8 * max(singular.max(), 1e-300)).sum()) if singular.size else 0
    condition = float(singular.max() / singular.min()) if singular.size and singular.min() > 0 else math.inf
    moves = {n: float(numpy.linalg.norm(scaled[:, j])) for j, n in enumerate(names)}
    weak = [n for n in names if moves[n] < _WEAK]
    if rank < p:
        notes.append(f"the moments do not identify the parameters: the Jacobian has rank {rank} of {p}")
    if condition > _CONDITION:
        notes.append(f"the moments barely tell the parameters apart: the scaled Jacobian's condition number is "
                     f"{condition:.3g} (above {_CONDITION:g})")
    for n in weak:
        notes.append(f"the moments barely move {n}: over its whole range they change by {moves[n]:.3g} standard "
                     f"errors (below {_WEAK:g}); its standard error is not to be trusted")
    df = k - p
    statistic = float(g @ numpy.linalg.pinv(omega, hermitian=True) @ g)
    if df < 1:
        notes.append(f"{k} moments for {p} parameters: no over-identifying restrictions to test")
    if rank < p:
        se = numpy.full(p, math.nan)
    return {
        "standard_errors": {n: _number(v) for n, v in zip(names, se)},
        "intervals": {n: [_number(theta[j] - z * se[j]), _number(theta[j] + z * se[j])] for j, n in enumerate(names)},
        "level": 0.95,
        "J": {"statistic": statistic, "df": df, "p_value": float(stats.chi2.sf(statistic, df)) if df >= 1 else None},
        "moment_covariance": omega.tolist(),
        "run_covariance": per_run.tolist(),
        "jacobian": {"step": step, "points": points, "matrix": jacobian.tolist()},
        "identification": {"rank": rank, "condition_number": _number(condition),
                           "singular_values": singular.tolist(), "moves": moves, "weak": weak},
    }


def _number(value):
    value = float(value)
    return value if math.isfinite(value) else None


def _inverse_root(matrix):
    import numpy
    values, vectors = numpy.linalg.eigh(matrix)
    floor = 1e-12 * max(values.max(), 1e-300)
    inverse = numpy.where(values > floor, 1.0 / numpy.sqrt(numpy.maximum(values, floor)), 0.0)
    return vectors @ numpy.diag(inverse) @ vectors.T


def _write_path(out, path, names):
    """out/path.csv, the search so far, replaced whole (never left half-written)."""
    import pandas

    if not path:
        return
    target = os.path.join(out, "path.csv")
    part = target + ".part"
    pandas.DataFrame([{key: value for key, value in row.items() if key != "moments"} for row in path]).to_csv(
        part, index=False)
    os.replace(part, target)


def run_record(record_path, out):
    """calibrate(record=record_path, out=out) for household-sweep --calibrate, each candidate's replicates in
    threads (the search is the same as without); returns a one-line summary."""
    import concurrent.futures

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        result = calibrate(record=record_path, out=out, client=pool)
    parts = [f"{n}={v:.6g}" + (f" (se {result.standard_errors[n]:.3g})" if result.standard_errors and
                               result.standard_errors[n] is not None else "")
             for n, v in result.parameters.items()]
    text = ", ".join(parts)
    if result.j_p_value is not None:
        text += f"; J {result.j_statistic:.3g} on {result.j_df} df, p {result.j_p_value:.3g}"
    return text
