"""Plots of a sweep's summary with matplotlib: for each design point, the
mean of one series over the months and its 95% band."""

import math

SUMMARY_COLUMNS = ("point", "step", "series", "runs", "mean", "sd", "ci_low", "ci_high", "min", "max")

_MATPLOTLIB_MISSING = "plot_bands() needs matplotlib (Debian: apt-get install python3-matplotlib)"


def plot_bands(summary, series=None, ax=None, *, band_alpha=0.2, legend=None):
    """Draws one series of a sweep summary: for each design point a line of
    the mean over the months and a shaded band from ci_low to ci_high (the
    95% interval of the mean), in the same colour. Returns the Axes.

    summary: a DataFrame with the columns point (design point, from 1), the
    design's parameters, step, series, runs, mean, sd, ci_low, ci_high, min
    and max: one row per point, month and series (summary.csv, or what
    household_model.summarise(frame) gives). Where runs < 2 the band is empty
    (ci_low and ci_high are empty or NaN) and only the line shows.

    series: the series label to draw; may be left out when the summary holds
    one series only. ax: the Axes to draw on (default: a new figure's). Each
    line is labelled with its point and parameter values; the legend is shown
    when there are at most 10 points unless legend says otherwise.

    A summary without those columns, or a series it does not hold, raises
    ValueError naming what is missing.
    """
    try:
        import matplotlib
    except ImportError:
        raise ImportError(_MATPLOTLIB_MISSING) from None
    import pandas

    missing = [name for name in SUMMARY_COLUMNS if name not in summary.columns]
    if missing:
        raise ValueError(f"the summary has no column {', '.join(missing)}; it needs "
                         f"{', '.join(SUMMARY_COLUMNS)} and the design's parameters between point and step")
    columns = list(summary.columns)
    parameters = columns[columns.index("point") + 1:columns.index("step")]
    labels = list(dict.fromkeys(summary["series"]))
    if series is None:
        if len(labels) != 1:
            raise ValueError(f"the summary holds {len(labels)} series; choose one with series= "
                             f"({', '.join(map(str, labels))})")
        series = labels[0]
    elif series not in labels:
        raise ValueError(f"the summary has no series {series!r}; it holds {', '.join(map(str, labels)) or 'none'}")

    if ax is None:
        import matplotlib.pyplot as pyplot

        _, ax = pyplot.subplots(figsize=(9, 5))
    rows = summary[summary["series"] == series]
    points = sorted(rows["point"].unique())
    colours = _colours(matplotlib, len(points))
    for colour, point in zip(colours, points):
        group = rows[rows["point"] == point].sort_values("step")
        steps = pandas.to_numeric(group["step"]).to_numpy(dtype=float)
        mean = pandas.to_numeric(group["mean"], errors="coerce").to_numpy(dtype=float)
        low = pandas.to_numeric(group["ci_low"], errors="coerce").to_numpy(dtype=float)
        high = pandas.to_numeric(group["ci_high"], errors="coerce").to_numpy(dtype=float)
        first = group.iloc[0]
        label = f"point {point}"
        if parameters:
            label += ": " + ", ".join(f"{name}={_value_text(first[name])}" for name in parameters)
        ax.plot(steps, mean, color=colour, label=label, linewidth=1.5)
        ax.fill_between(steps, low, high, color=colour, alpha=band_alpha, linewidth=0)
    ax.set_xlabel("month")
    ax.set_ylabel(str(series))
    ax.set_title(f"{series}: mean and 95% band by design point")
    if legend if legend is not None else len(points) <= 10:
        ax.legend(fontsize="small")
    return ax


def _colours(matplotlib, count):
    # Up to 10 points take the usual colour cycle; more are spread over viridis.
    if count <= 10:
        cycle = matplotlib.rcParams["axes.prop_cycle"].by_key().get("color", ["C0"])
        return [cycle[i % len(cycle)] for i in range(count)]
    colormap = matplotlib.colormaps["viridis"]
    return [colormap(i / (count - 1)) for i in range(count)]


def _value_text(value):
    if isinstance(value, float) and math.isfinite(value) and value != int(value):
        return f"{value:.4g}"
    if isinstance(value, float) and math.isfinite(value):
        return str(int(value))
    return str(value)
