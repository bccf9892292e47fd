"""The sensitivity designs and statistics for household-sweep, which runs
this module as a child process, so that the program's points and indices are
this package's own, made once:

    python3 -m household_model.sensitivity design REQUEST
        REQUEST is the JSON object {"design": {...}, "analysis": {...},
        "outcomes": {...}} of a sweep file. Checks it and prints
        {"points": [...]} on standard output: the design's distinct points,
        in order of first appearance in the design (a row equal to an
        earlier one is the same runs), each a JSON object of parameter ->
        value.
    python3 -m household_model.sensitivity analyse DIR
        Reads DIR/design.json (that request) and DIR/outcomes.csv, and writes
        DIR/sensitivity.csv (replaced whole, never half-written).
    python3 -m household_model.sensitivity calibrate RECORD DIR
        Runs the calibration a calibration.json describes into DIR
        (household_model.calibrate(record=RECORD, out=DIR)) and prints
        "estimate: ..." and a "warning: ..." line per warning.

"design": {"kind": "saltelli" or "morris", "ranges": {parameter: [low,
high], ...}, "n": base samples (saltelli) or trajectories (morris), "seed":
whole number (default 0), "levels": even whole number (morris only, default
4), "groups": independent scrambles (saltelli only, default 1; see
saltelli_design()), "replicates": the runs per design point (household-sweep
sets the sweep's "replicates" to it)}; a design of more than
MAX_DESIGN_POINTS rows is refused.
"analysis": {"outcome": a column of outcomes.csv (SERIES__STATISTIC) or
a list of them, "confidence": default 0.95, "resamples": default 1000,
"seed": default 0}. The outcome of a row of the design is the mean over the
replicates of its point; with two or more replicates at every point the
indices also report the replicates' noise and their intervals account for
it (sobol_indices()).

sensitivity.csv has one row per outcome and parameter (outcome, then
parameter order): outcome, parameter, then S1, S1_low, S1_high, ST, ST_low,
ST_high (and replicate_noise with replicates; saltelli; sobol_indices()) or
mu, mu_star, mu_star_low, mu_star_high, sigma, mu_star_scaled,
mu_star_scaled_low, mu_star_scaled_high, sigma_scaled (morris;
morris_indices()), each number written so that it reads back exactly.

Errors are one line on standard error, "household_model.sensitivity: ...",
with status 2 for a request or folder that cannot be used and 3 when NumPy,
pandas or SciPy is missing.
"""

import json
import math
import numbers
import os
import sys

_DESIGN_KEYS = {"saltelli": {"kind", "ranges", "n", "seed", "groups", "replicates"},
                "morris": {"kind", "ranges", "n", "seed", "levels", "replicates"}}
# The most rows a design may have: each distinct one is a point of the sweep,
# a line of its sweep.json and of every summary table.
MAX_DESIGN_POINTS = 100_000
_ANALYSIS_KEYS = {"outcome", "confidence", "resamples", "seed"}
_STATISTICS = ("mean", "sd", "acf1", "min", "max", "final")


class RequestError(ValueError):
    """A design or analysis request that cannot be used."""


def _whole(value, what, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise RequestError(f"{what} must be a whole number >= {least}, got {json.dumps(value)}")
    return int(value)


def checked_request(request):
    """The request with its defaults filled in; RequestError names the first field at fault."""
    if not isinstance(request, dict):
        raise RequestError("the request is a JSON object with design, analysis and outcomes")
    design = request.get("design")
    if not isinstance(design, dict):
        raise RequestError("design: an object {\"kind\": \"saltelli\" or \"morris\", \"ranges\": {...}, \"n\": ...}")
    kind = design.get("kind")
    if kind not in _DESIGN_KEYS:
        raise RequestError(f"design.kind must be \"saltelli\" or \"morris\", got {json.dumps(kind)}")
    unknown = sorted(set(design) - _DESIGN_KEYS[kind])
    if unknown:
        raise RequestError(f"design.{unknown[0]}: not a field of a {kind} design "
                           f"(fields: {', '.join(sorted(_DESIGN_KEYS[kind]))})")
    ranges = design.get("ranges")
    if not isinstance(ranges, dict) or not ranges:
        raise RequestError("design.ranges: an object of parameter -> [low, high], naming at least one parameter")
    if "n" not in design:
        raise RequestError(f"design.n: give the {'base samples' if kind == 'saltelli' else 'trajectories'}")
    checked = {"kind": kind, "ranges": {name: list(bounds) if isinstance(bounds, list) else bounds
                                        for name, bounds in ranges.items()},
               "n": _whole(design["n"], "design.n", 1), "seed": _whole(design.get("seed", 0), "design.seed", 0)}
    if kind == "morris":
        checked["levels"] = design.get("levels", 4)
    else:
        checked["groups"] = _whole(design.get("groups", 1), "design.groups", 1)
    if "replicates" in design:
        checked["replicates"] = _whole(design["replicates"], "design.replicates", 1)
    rows = checked["n"] * (len(ranges) + (2 if kind == "saltelli" else 1))
    if rows > MAX_DESIGN_POINTS:
        raise RequestError(f"design.n: {checked['n']} {'base samples' if kind == 'saltelli' else 'trajectories'} "
                           f"of {len(ranges)} parameters make {rows} design points; a design may have at most "
                           f"{MAX_DESIGN_POINTS} (each is a point of the sweep, kept in its sweep.json)")

    outcomes = request.get("outcomes")
    if not isinstance(outcomes, dict) or not isinstance(outcomes.get("series"), list):
        raise RequestError("analysis: the sweep needs \"outcomes\": {\"burn_in\": B, \"series\": [...]} to "
                           "give the outcome it analyses")
    analysis = request.get("analysis")
    if not isinstance(analysis, dict) or "outcome" not in analysis:
        raise RequestError("analysis: an object {\"outcome\": \"SERIES__STATISTIC\"} naming what to analyse")
    unknown = sorted(set(analysis) - _ANALYSIS_KEYS)
    if unknown:
        raise RequestError(f"analysis.{unknown[0]}: not a field of the analysis "
                           f"(fields: {', '.join(sorted(_ANALYSIS_KEYS))})")
    wanted = analysis["outcome"]
    wanted = [wanted] if isinstance(wanted, str) else wanted
    if not isinstance(wanted, list) or not wanted or not all(isinstance(w, str) for w in wanted):
        raise RequestError("analysis.outcome: a column of outcomes.csv (\"SERIES__STATISTIC\") or a list of them")
    for name in wanted:
        series, _, statistic = name.rpartition("__")
        if series not in outcomes["series"] or statistic not in _STATISTICS:
            raise RequestError(f"analysis.outcome: {json.dumps(name)} is no column of outcomes.csv; give "
                               f"SERIES__STATISTIC with SERIES one of the outcomes' series "
                               f"({', '.join(map(str, outcomes['series']))}) and STATISTIC one of "
                               f"{', '.join(_STATISTICS)}")
    confidence = analysis.get("confidence", 0.95)
    if isinstance(confidence, bool) or not isinstance(confidence, numbers.Real) or not 0 < confidence < 1:
        raise RequestError(f"analysis.confidence must be a number between 0 and 1, got {json.dumps(confidence)}")
    checked_analysis = {"outcome": list(dict.fromkeys(wanted)), "confidence": float(confidence),
                        "resamples": _whole(analysis.get("resamples", 1000), "analysis.resamples", 1),
                        "seed": _whole(analysis.get("seed", 0), "analysis.seed", 0)}
    return {"design": checked, "analysis": checked_analysis, "outcomes": outcomes}


def make_design(design):
    """The design's DataFrame: saltelli_design() or morris_design() of the request."""
    from ._designs import _checked_ranges
    from ._sensitivity import morris_design, saltelli_design

    ranges = {name: tuple(bounds) if isinstance(bounds, list) else bounds for name, bounds in design["ranges"].items()}
    try:
        _checked_ranges(ranges)  # the model's parameters only: the points are runs
        if design["kind"] == "saltelli":
            return saltelli_design(ranges, design["n"], seed=design["seed"], groups=design.get("groups", 1))
        return morris_design(ranges, design["n"], levels=design["levels"], seed=design["seed"])
    except (TypeError, ValueError) as error:
        raise RequestError(f"design: {error}") from None


def distinct_points(frame):
    """The design's distinct points in order of first appearance (each a dict of
    plain ints and floats), and for each row of the design the index of its point.

    A sweep makes each point once (equal points would be the same runs, seeds
    included): a whole-number parameter often takes the same value in A and
    B, so a row of AB_i can equal the row of A."""
    points, where, rows = [], {}, []
    whole = [str(frame[name].dtype) == "int64" for name in frame.columns]
    for row in frame.itertuples(index=False):
        key = tuple(int(v) if w else float(v) for v, w in zip(row, whole))
        if key not in where:
            where[key] = len(points)
            points.append(dict(zip(frame.columns, key)))
        rows.append(where[key])
    return points, rows


def design_points(request):
    """The distinct points of a request's design, in order of first appearance."""
    checked = checked_request(request)
    return distinct_points(make_design(checked["design"]))[0]


def _outcome_values(design, outcomes_table, columns, folder):
    """Per outcome, the values of each row of the design: one row of replicates (rows x R) when every point
    has all R >= 2 of its replicates, else the mean over the replicates of the row's point."""
    import numpy

    points, row_points = distinct_points(design)
    rows = len(points)
    if len(outcomes_table) == 0:
        raise RequestError(f"'{folder}/outcomes.csv' holds no run")
    numbers = outcomes_table["point"].to_numpy()
    have = numpy.zeros(rows + 1, dtype=bool)
    have[numbers[(numbers >= 1) & (numbers <= rows)]] = True
    if not have[1:].all() or numbers.max() > rows:
        missing = int(numpy.flatnonzero(~have[1:])[0]) + 1 if not have[1:].all() else int(numbers.max())
        raise RequestError(f"'{folder}/outcomes.csv' has no run that went well at design point {missing} of "
                           f"{rows}; the indices need every point (household-sweep --retry-failed)")
    # The runs' parameters must be the design's, value for value.
    first = outcomes_table.drop_duplicates("point").set_index("point").sort_index()
    for name in design.columns:
        if name not in first.columns:
            raise RequestError(f"'{folder}/outcomes.csv' has no column {name!r}: the folder holds another design")
        expected = numpy.array([point[name] for point in points], dtype=float)
        if not numpy.array_equal(first[name].to_numpy(dtype=float), expected):
            raise RequestError(f"'{folder}/outcomes.csv': the values of {name!r} are not those of the design in "
                               f"design.json; the folder holds another design")
    values = {}
    for column in columns:
        if column not in outcomes_table.columns:
            raise RequestError(f"'{folder}/outcomes.csv' has no column {column!r}")
        means = outcomes_table.groupby("point")[column].mean().sort_index()
        if means.isna().any():
            point = int(means.index[means.isna()][0])
            raise RequestError(f"{column} is undefined at design point {point} (an empty cell of outcomes.csv); "
                               f"choose another outcome")
        values[column] = means.to_numpy(dtype=float)[row_points]
        if "replicate" in outcomes_table.columns:
            table = outcomes_table.pivot_table(index="point", columns="replicate", values=column, aggfunc="first")
            if table.shape[1] >= 2 and table.shape[0] == rows and not table.isna().to_numpy().any():
                values[column] = table.sort_index().to_numpy(dtype=float)[row_points]
    return values


def analyse(folder):
    """Writes folder/sensitivity.csv from folder/design.json and folder/outcomes.csv; returns its table."""
    import pandas

    from ._sensitivity import morris_indices, sobol_indices

    try:
        with open(os.path.join(folder, "design.json"), encoding="utf-8") as file:
            request = checked_request(json.load(file))
    except OSError as error:
        raise RequestError(f"cannot read '{folder}/design.json': {error.strerror}") from None
    except json.JSONDecodeError:
        raise RequestError(f"'{folder}/design.json' is not JSON") from None
    design = make_design(request["design"])
    analysis = request["analysis"]
    try:
        table = pandas.read_csv(os.path.join(folder, "outcomes.csv"), float_precision="round_trip")
    except OSError as error:
        raise RequestError(f"cannot read '{folder}/outcomes.csv': {error.strerror}") from None
    values = _outcome_values(design, table, analysis["outcome"], folder)
    statistics = sobol_indices if request["design"]["kind"] == "saltelli" else morris_indices
    pieces = []
    for column in analysis["outcome"]:
        try:
            indices = statistics(design, values[column], confidence=analysis["confidence"],
                                 resamples=analysis["resamples"], seed=analysis["seed"])
        except ValueError as error:
            raise RequestError(f"{column}: {error}") from None
        indices = indices.reset_index()
        indices.insert(0, "outcome", column)
        pieces.append(indices)
    result = pandas.concat(pieces, ignore_index=True)
    target = os.path.join(folder, "sensitivity.csv")
    part = target + ".part"
    result.to_csv(part, index=False, float_format=_exact)
    os.replace(part, target)
    return result


def _calibrate_record(record, folder):
    """Runs the calibration of the record into folder; its summary and warnings, one line each."""
    import warnings

    from ._calibrate import run_record

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            summary = run_record(record, folder)
        except (ValueError, TypeError) as error:
            raise RequestError(str(error)) from None
    lines = [f"estimate: {summary}"] + [f"warning: {_one_line(w.message)}" for w in caught
                                         if issubclass(w.category, RuntimeWarning)]
    return "".join(line + "\n" for line in lines)


def _exact(value):
    """A number's shortest text that reads back as the same double."""
    return repr(float(value)) if math.isfinite(value) else ("" if math.isnan(value) else repr(float(value)))


def _one_line(text):
    """The message on one line (the last line household-sweep reads), by the package's one escaper."""
    from ._core import one_line_text
    return one_line_text(str(text).encode("utf-8", "backslashreplace").decode("utf-8"))


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    try:
        if len(argv) == 2 and argv[0] == "design":
            try:
                request = json.loads(argv[1])
            except json.JSONDecodeError:
                raise RequestError("the design request is not JSON") from None
            points = design_points(request)
            sys.stdout.write(json.dumps({"points": points}, allow_nan=False) + "\n")
        elif len(argv) == 2 and argv[0] == "analyse":
            analyse(argv[1])
        elif len(argv) == 3 and argv[0] == "calibrate":
            sys.stdout.write(_calibrate_record(argv[1], argv[2]))
        else:
            raise RequestError("usage: python3 -m household_model.sensitivity design REQUEST | analyse DIR | "
                               "calibrate RECORD DIR")
    except RequestError as error:
        print(f"household_model.sensitivity: {_one_line(error)}", file=sys.stderr)
        return 2
    except ImportError as error:
        print(f"household_model.sensitivity: {_one_line(error)}", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
