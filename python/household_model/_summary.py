"""The summary, the run-level outcomes and the effects of a sweep's long
table, the same tables as household-sweep's summary.csv, outcomes.csv,
outcomes_summary.csv and effects.csv: made by the same compiled code from
the table's columns."""

import io
import numbers

from . import _core

_PANDAS_MISSING = "household_model.summarise() needs pandas (Debian: apt-get install python3-pandas)"


def summarise(frame, description=None):
    """The summary of a sweep's series: the same table as summary.csv.

    frame: the long DataFrame household_model.sweep returns, or series.csv
    read with pandas (columns run, replicate, the design's columns: its
    parameters, then "variants" and "interventions" when its points vary
    them; step, the kept series, and optionally status and message). Rows
    whose status is not "ok" are left out. Each row belongs to the design
    point its run number gives (run r is replicate (r - 1) % R + 1 of point
    (r - 1) // R, R replicates), as household-sweep numbers its runs; a row
    whose replicate or design values are not that point's raises ValueError.

    Returns one row per design point, month and kept series, with the columns
    point (1-based, in design order), the design's parameters, step, series,
    runs (the runs that went well and have that month), mean, sd (n - 1),
    ci_low and ci_high (the 95% confidence interval of the mean, Student's t
    with runs - 1 degrees of freedom), min and max; sd and the interval are
    NaN when runs is below 2. The numbers are those of summary.csv read with
    pandas.read_csv(..., float_precision="round_trip"), digit for digit.

    The design points are the sweep's: those of `description` (a dict or the
    path of a sweep file) when given, else those of the sweep that made the
    frame (frame.attrs["sweep"], set by household_model.sweep), else those
    the rows give (R the largest replicate, each point's values those of its
    first run), which are the sweep's as long as every point has a row. ValueError names what cannot be
    summarised (a value that is not finite in a run that went well, a row
    that is no design point of the description).
    """
    pandas = _pandas("summarise")
    csv = _core.summary_csv(*_table_columns(frame, description, "summarise"))
    return _read_table(pandas, csv)


def outcomes(frame, burn_in=None, series=None, description=None, summary=False, hp_lambda=None):
    """Run-level outcomes after a burn-in: the same table as a sweep's outcomes.csv.

    frame: a sweep's long table (as for summarise()), or one model's
    series_frame() (one run). burn_in: the months left out at the start
    (0 to the months less one); each statistic is over months burn_in + 1 to
    the last. series: the columns to describe (kept series or measures).
    Left out, both are those of the sweep's "outcomes" (of `description`, or
    of frame.attrs["sweep"], which household_model.sweep sets); without
    them burn_in must be given, and series defaults to every column.

    Returns one row per run that went well, in run order: run, point,
    replicate, the design's parameters, then SERIES__mean, SERIES__sd
    (sample, n - 1), SERIES__acf1 (lag-1 autocorrelation, sum over t > 1 of
    (x_t - m)(x_{t-1} - m) over the sum of (x_t - m)^2; NaN for a constant
    series), SERIES__min, SERIES__max and SERIES__final for each series.
    With summary=True, the table of outcomes_summary.csv instead: per design
    point, series and statistic, runs, mean, sd, ci_low and ci_high (95%,
    Student's t), min and max. The numbers are computed by the compiled code
    household-sweep uses, so they equal those files read with
    pandas.read_csv(..., float_precision="round_trip").

    hp_lambda (runs table only): adds SERIES__hp_cycle_sd after each series'
    columns, the sample sd of the cycle component that the Hodrick-Prescott
    filter (Hodrick and Prescott, 1997, "Postwar U.S. business cycles")
    with smoothing hp_lambda leaves of the months after the burn-in
    (129600 is Ravn and Uhlig's value for monthly data). It is computed with
    statsmodels (Debian python3-statsmodels), in Python, not by
    household-sweep.
    """
    pandas = _pandas("outcomes")
    if "run" not in frame.columns and frame.index.name == "step":
        frame = frame.reset_index()
        frame.insert(0, "run", 1)
        frame.insert(1, "replicate", 1)
    request = _outcome_request(frame, description)
    if burn_in is None:
        if request is None:
            raise TypeError("outcomes: give burn_in (the table's sweep asks for no outcomes)")
        burn_in = request["burn_in"]
    if series is None and request is not None:
        series = request["series"]
    if isinstance(burn_in, bool) or not isinstance(burn_in, numbers.Integral):
        raise TypeError(f"outcomes: burn_in must be a whole number of months, got {burn_in!r}")
    columns = _table_columns(frame, description, "outcomes")
    labels = columns[2]
    if series is None:
        series = labels
    elif isinstance(series, str):
        series = [series]
    runs_text, summary_text = _core.outcomes_csv(*columns, int(burn_in), list(series))
    if summary:
        if hp_lambda is not None:
            raise ValueError("outcomes: hp_lambda adds a column to the runs table, not to the summary")
        return _read_table(pandas, summary_text)
    table = _read_table(pandas, runs_text)
    if hp_lambda is not None:
        _add_hp_cycle_sd(table, frame, int(burn_in), list(series), hp_lambda)
    return table


def effects(frame, baseline=None, description=None):
    """The effects of a sweep's scenarios against its baseline: the same table as effects.csv.

    frame: a sweep's long table, as for summarise(), with its replicate
    column (a scenario's run is paired with the baseline's run of the same
    replicate). baseline: the design point every other point is compared
    with, as the sweep file's "baseline" field names it: its number (from 1,
    the `point` column of summarise()) or a dict of its design values
    ({"theta": 0.02}); left out, the baseline of the sweep (of
    `description`, or of frame.attrs["sweep"], which household_model.sweep
    sets). A sweep known to run without common random numbers is refused.

    Returns one row per scenario point (every point but the baseline), month
    and series, with the columns point, the design's parameters, step,
    series, pairs (the replicates whose runs went well at both points and
    have that month), mean (of the differences scenario minus baseline),
    sd (n - 1), ci_low and ci_high (95%, Student's t with pairs - 1 degrees
    of freedom); sd and the interval are NaN when pairs is below 2. The
    numbers are those of effects.csv read with
    pandas.read_csv(..., float_precision="round_trip"), digit for digit.
    ValueError names what cannot be computed (no baseline, a baseline that
    names no point, two runs of one replicate at a point).
    """
    import json
    pandas = _pandas("effects")
    if "replicate" not in frame.columns:
        raise ValueError("effects: the table has no column 'replicate' (a scenario's run is paired with the "
                         "baseline's run of the same replicate)")
    if baseline is None:
        text = None
    elif isinstance(baseline, bool) or not isinstance(baseline, (numbers.Integral, dict)):
        raise TypeError(f"effects: baseline must be a design point's number or a dict of its design values, "
                        f"got {baseline!r}")
    else:
        value = int(baseline) if isinstance(baseline, numbers.Integral) else baseline
        text = json.dumps(value, default=_plain_number)
    columns = _table_columns(frame, description, "effects")
    csv = _core.effects_csv(*columns, text)
    return _read_table(pandas, csv)


def _plain_number(value):
    """A NumPy number as the Python number json can write."""
    if hasattr(value, "item"):
        return value.item()
    raise TypeError(f"effects: baseline values must be numbers, got {value!r}")


def _add_hp_cycle_sd(table, frame, burn_in, series, hp_lambda):
    """SERIES__hp_cycle_sd of each run of `table`, after SERIES__final."""
    try:
        from statsmodels.tsa.filters.hp_filter import hpfilter
    except ImportError:
        raise ImportError("outcomes(hp_lambda=...) needs statsmodels (Debian: apt-get install "
                          "python3-statsmodels)") from None
    if isinstance(hp_lambda, bool) or not isinstance(hp_lambda, numbers.Real) or not hp_lambda > 0:
        raise ValueError(f"outcomes: hp_lambda must be a number above 0, got {hp_lambda!r}")
    if len(frame) and frame["step"].max() - burn_in < 3:
        raise ValueError("outcomes: the Hodrick-Prescott filter needs at least 3 months after the burn-in")
    after = frame[frame["step"] > burn_in].sort_values(["run", "step"], kind="stable")
    by_run = {run: rows for run, rows in after.groupby("run")}
    for name in series:
        values = []
        for run in table["run"]:
            cycle, _ = hpfilter(by_run[run][name].to_numpy(dtype=float), lamb=float(hp_lambda))
            values.append(float(cycle.std(ddof=1)))
        table.insert(table.columns.get_loc(f"{name}__final") + 1, f"{name}__hp_cycle_sd", values)


def _outcome_request(frame, description):
    """The "outcomes" of the sweep that made the table, or None."""
    import json
    if description is not None:
        from ._sweep import _sweep_text
        text = _sweep_text(description)
    else:
        text = frame.attrs.get("sweep")
    return json.loads(text).get("outcomes") if text else None


def _pandas(who):
    try:
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING.replace("summarise()", who + "()")) from None
    return pandas


# The design columns that hold text, not numbers (the cell texts of the
# sweep's variants and interventions); an empty cell is read as "" there.
_TEXT_COLUMNS = ("variants", "interventions")


def _read_table(pandas, text):
    """A table the compiled code wrote, as pandas reads the program's file of it
    (float_precision="round_trip"), with empty text design cells as ""."""
    table = pandas.read_csv(io.StringIO(text), float_precision="round_trip")
    for name in _TEXT_COLUMNS:
        if name in table.columns:
            table[name] = table[name].fillna("").astype(str)
    return table


def _text_cells(column):
    """A text design column as a list of str (a missing cell, NaN, as "")."""
    return ["" if value is None or (isinstance(value, float) and value != value) else str(value)
            for value in column.tolist()]


def _table_columns(frame, description, who):
    """The arguments of _core.summary_csv taken from a long table."""
    import numpy
    columns = list(frame.columns)
    for needed in ("run", "step"):
        if needed not in columns:
            raise ValueError(f"{who}: the table has no column {needed!r} (a sweep's long table has run, "
                             "replicate, the design's parameters, step and the series)")
    first_design = columns.index("replicate") + 1 if "replicate" in columns else columns.index("run") + 1
    step_at = columns.index("step")
    design = columns[first_design:step_at]
    labels = [name for name in columns[step_at + 1:] if name not in ("status", "message")]

    if description is not None:
        from ._sweep import _sweep_text
        text = _sweep_text(description)
    else:
        text = frame.attrs.get("sweep")

    if "status" in columns:
        ok = (frame["status"] == "ok").to_numpy(dtype=bool)
    else:
        ok = numpy.ones(len(frame), dtype=bool)
    runs = frame["run"].to_numpy(dtype=numpy.int64)
    if "replicate" in columns:
        replicates = frame["replicate"].to_numpy(dtype=numpy.int64)
    elif len(numpy.unique(runs)) <= 1:
        replicates = numpy.ones(len(frame), dtype=numpy.int64)
    else:
        raise ValueError(f"{who}: the table has no column 'replicate' (a sweep's long table has run, replicate, "
                         "the design's columns, step and the series)")
    return (
        text,
        design,
        labels,
        runs,
        replicates,
        frame["step"].to_numpy(dtype=numpy.int64),
        [_text_cells(frame[name]) if name in _TEXT_COLUMNS else frame[name].to_numpy() for name in design],
        frame[labels].to_numpy(dtype=numpy.float64) if labels else numpy.empty((len(frame), 0)),
        ok,
    )
