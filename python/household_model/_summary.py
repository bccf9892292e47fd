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
    _check_frame(frame, "summarise")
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
    _check_frame(frame, "outcomes")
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


def effects(frame, baseline=None, description=None, *, joint=False, start=None, seed=None, draws=1999):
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

    joint=True adds the columns of effects_joint.csv after those of
    effects.csv: the cumulative effect (the mean over the pairs of the
    differences summed from the scenario's first month on) with its 95%
    interval, and simultaneous 95% bands over the months from that month on
    for the effect (joint_low, joint_high) and the cumulative effect: sup-t
    bands (Montiel Olea and Plagborg-Moller, 2019, "Simultaneous confidence
    bands: theory, implementation, and an application to SVARs", Journal of
    Applied Econometrics 34) whose critical value (the critical column) is
    the 95% quantile of the largest studentized deviation over the months
    in `draws` bootstrap resamples of the pairs, never below the pointwise
    Student's t, so a joint band holds the pointwise one. The first month
    is `start` when given, else where the scenario's runs can first differ
    from the baseline's (the first month of an intervention of its own, for
    a point that differs only in its interventions; month 1 otherwise or
    without the sweep's description). The resamples are drawn from
    std::mt19937_64 seeded with `seed`, by default the sweep's entropy_seed
    (0 without the description): the same table gives the same bands.
    These are the numbers of household-sweep's effects_joint.csv.
    """
    _check_frame(frame, "effects")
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
    table = _read_table(pandas, csv)
    if not joint:
        return table
    from ._effect_bands import with_joint_bands
    return with_joint_bands(table, frame, baseline, description, start, seed, draws)


def stylised_facts(frame, burn_in=None, description=None):
    """The stylised facts of a sweep's series: the same table as facts.csv.

    frame: a sweep's long table (as for summarise(): the DataFrame
    household_model.sweep returns, or series.csv read with pandas), or one
    model's series_frame() (one run). burn_in: the months left out at the
    start; left out, the burn-in of the sweep's "facts" (of `description`,
    or of frame.attrs["sweep"]), else half the months.

    Returns one row per design point and fact, with the columns point, the
    design's parameters, fact, runs (the runs that give the fact a value),
    mean, sd, ci_low, ci_high (95%, Student's t across the runs), min, max,
    expected (the sign or range the fact takes in real economies), meets
    ("yes" when the whole interval lies in it, "no", or NaN without an
    interval), series (what it is computed from) and note (a series the
    table lacks, runs without a value). The facts are computed by the
    compiled code household-sweep uses, so the numbers equal facts.csv read
    with pandas.read_csv(..., float_precision="round_trip"); the facts and
    their expected ranges are listed in docs/experiments.md ("Stylised
    facts"). A fact whose series or measure the table lacks has no value:
    record the sweep with "measures": "all" for all of them.
    """
    _check_frame(frame, "stylised_facts")
    pandas = _pandas("stylised_facts")
    if "run" not in frame.columns and frame.index.name == "step":
        frame = frame.reset_index()
        frame.insert(0, "run", 1)
        frame.insert(1, "replicate", 1)
    if burn_in is not None and (isinstance(burn_in, bool) or not isinstance(burn_in, numbers.Integral)):
        raise TypeError(f"stylised_facts: burn_in must be a whole number of months, got {burn_in!r}")
    columns = _table_columns(frame, description, "stylised_facts")
    csv = _core.facts_csv(*columns, None if burn_in is None else int(burn_in))
    return pandas.read_csv(io.StringIO(csv), float_precision="round_trip", keep_default_na=False,
                           na_values={name: [""] for name in ("mean", "sd", "ci_low", "ci_high", "min", "max",
                                                               "meets")})


def hp_filter(values, lamb=129600.0):
    """The Hodrick-Prescott (1997) filter: (cycle, trend) of a series, as NumPy arrays.

    The trend minimises sum (values - trend)^2 + lamb sum (second difference
    of trend)^2, solved exactly as a banded system by the compiled code the
    stylised facts use; lamb 129,600 is Ravn and Uhlig's value for monthly
    data. Returns what statsmodels' hpfilter returns, in the same order.
    """
    import numpy
    if isinstance(lamb, bool) or not isinstance(lamb, numbers.Real):
        raise TypeError(f"hp_filter: lamb must be a number, got {lamb!r}")
    return _core.hp_filter(numpy.asarray(values, dtype=numpy.float64), float(lamb))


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


def _check_frame(frame, who):
    """TypeError unless `frame` is a DataFrame, naming the function and what came."""
    if not isinstance(frame, _pandas(who).DataFrame):
        raise TypeError(f"{who}: frame must be a pandas DataFrame (a sweep's long table), "
                        f"got {type(frame).__name__}")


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
