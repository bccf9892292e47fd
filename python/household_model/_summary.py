"""The summary of a sweep's long table, the same table as household-sweep's
summary.csv: made by the same compiled code from the table's columns."""

import io

from . import _core

_PANDAS_MISSING = "household_model.summarise() needs pandas (Debian: apt-get install python3-pandas)"


def summarise(frame, description=None):
    """The summary of a sweep's series: the same table as summary.csv.

    frame: the long DataFrame household_model.sweep returns, or series.csv
    read with pandas (columns run, replicate, the design's parameters, step,
    the kept series, and optionally status and message). Rows whose status is
    not "ok" are left out.

    Returns one row per design point, month and kept series, with the columns
    point (1-based, in design order), the design's parameters, step, series,
    runs (the runs that went well and have that month), mean, sd (n - 1),
    ci_low and ci_high (the 95% confidence interval of the mean, Student's t
    with runs - 1 degrees of freedom), min and max; sd and the interval are
    NaN when runs is below 2. The numbers are those of summary.csv read with
    pandas.read_csv(..., float_precision="round_trip"), digit for digit.

    The design points are the sweep's: those of `description` (a dict or the
    path of a sweep file) when given, else those of the sweep that made the
    frame (frame.attrs["sweep"], set by household_model.sweep), else the
    distinct design values in order of their first run, which are the
    sweep's as long as every point has a row. ValueError names what cannot be
    summarised (a value that is not finite in a run that went well, a row
    that is no design point of the description).
    """
    try:
        import numpy
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING) from None
    columns = list(frame.columns)
    for needed in ("run", "step"):
        if needed not in columns:
            raise ValueError(f"summarise: the table has no column {needed!r} (a sweep's long table has run, "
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
    csv = _core.summary_csv(
        text,
        design,
        labels,
        frame["run"].to_numpy(dtype=numpy.int64),
        frame["step"].to_numpy(dtype=numpy.int64),
        [frame[name].to_numpy() for name in design],
        frame[labels].to_numpy(dtype=numpy.float64) if labels else numpy.empty((len(frame), 0)),
        ok,
    )
    return pandas.read_csv(io.StringIO(csv), float_precision="round_trip")
