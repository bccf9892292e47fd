"""Plots of a sweep's summary with matplotlib: for each design point, the
mean of one series over the months and its 95% band, cut to the range the
series can take (household_model.indicators(), columns lowest and highest)."""

import math

SUMMARY_COLUMNS = ("point", "step", "series", "runs", "mean", "sd", "ci_low", "ci_high", "min", "max")

_MATPLOTLIB_MISSING = "plot_bands() needs matplotlib (Debian: apt-get install python3-matplotlib)"


def plot_bands(summary, series=None, ax=None, *, band_alpha=0.2, legend=None, colour_by=None, clip=True):
    """Draws one series of a sweep summary: for each design point a line of
    the mean over the months and a shaded band from ci_low to ci_high (the
    95% interval of the mean), in the same colour. Returns the Axes.

    summary: a DataFrame with the columns point (design point, from 1), the
    design's parameters, step, series, runs, mean, sd, ci_low, ci_high, min
    and max: one row per point, month and series (summary.csv, or what
    household_model.summarise(frame) gives). Where runs < 2 the band is empty
    (ci_low and ci_high are empty or NaN) and only the line shows.

    series: the series label to draw; may be left out when the summary holds
    one series only. ax: the Axes to draw on (default: a new figure's).

    clip: the band is cut to the values the series can take where the
    model's rules bound it (Employment Rate 0 to 1, the open positions,
    production and dividends at least 0: household_model.indicators(),
    columns lowest and highest), but never inside the month's min and max;
    the title says so. clip=False draws the interval as summary.csv has it.

    Up to 10 points, each line has a colour of its own and is labelled with
    its point and parameter values (a legend, unless legend=False). With more
    points, or when colour_by names a design parameter, the lines are
    coloured by that parameter's value (default: the first design parameter
    that varies) with a colour bar beside the axes, the bands fade with the
    number of points, and the legend is left out unless legend=True.

    A summary without those columns, a series it does not hold or a
    colour_by that is not one of its design parameters raises ValueError
    naming what is missing.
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
    if colour_by is not None and colour_by not in parameters:
        raise ValueError(f"colour_by={colour_by!r} is not a design parameter of the summary; "
                         f"it has {', '.join(parameters) or 'none'}")

    rows = summary[summary["series"] == series]
    points = sorted(rows["point"].unique())
    firsts = {point: rows[rows["point"] == point].iloc[0] for point in points}
    by_parameter = colour_by is not None or len(points) > 10
    if by_parameter and colour_by is None:
        varying = [name for name in parameters if rows[name].nunique() > 1]
        colour_by = varying[0] if varying else None
    lowest, highest = _series_range(series) if clip else (-math.inf, math.inf)

    if ax is None:
        import matplotlib.pyplot as pyplot

        _, ax = pyplot.subplots(figsize=(9, 5))
    if by_parameter:
        values = {point: float(firsts[point][colour_by]) if colour_by else float(point) for point in points}
        low_value, high_value = min(values.values()), max(values.values())
        norm = matplotlib.colors.Normalize(vmin=low_value, vmax=high_value if high_value > low_value else low_value + 1)
        colormap = matplotlib.colormaps["viridis"]
        colours = [colormap(norm(values[point])) for point in points]
        alpha = band_alpha * min(1.0, 4 / len(points))
    else:
        colours = _colours(matplotlib, len(points))
        alpha = band_alpha
    for colour, point in zip(colours, points):
        group = rows[rows["point"] == point].sort_values("step")
        steps = pandas.to_numeric(group["step"]).to_numpy(dtype=float)
        mean = pandas.to_numeric(group["mean"], errors="coerce").to_numpy(dtype=float)
        low = pandas.to_numeric(group["ci_low"], errors="coerce").to_numpy(dtype=float)
        high = pandas.to_numeric(group["ci_high"], errors="coerce").to_numpy(dtype=float)
        if clip:
            least = pandas.to_numeric(group["min"], errors="coerce").to_numpy(dtype=float)
            most = pandas.to_numeric(group["max"], errors="coerce").to_numpy(dtype=float)
            low, high = _band_within_range(low, high, least, most, lowest, highest)
        label = f"point {point}"
        if parameters:
            label += ": " + ", ".join(f"{name}={_value_text(firsts[point][name])}" for name in parameters)
        ax.plot(steps, mean, color=colour, label=label, linewidth=1.5 if len(points) <= 10 else 1.0)
        ax.fill_between(steps, low, high, color=colour, alpha=alpha, linewidth=0)
    ax.set_xlabel("month")
    ax.set_ylabel(str(series))
    title = f"{series}: mean and 95% band by design point"
    if clip and (math.isfinite(lowest) or math.isfinite(highest)):
        title += f"\n(bands cut to the possible range: {_range_text(lowest, highest)})"
    ax.set_title(title)
    if by_parameter:
        mappable = matplotlib.cm.ScalarMappable(norm=norm, cmap=colormap)
        ax.figure.colorbar(mappable, ax=ax, label=colour_by or "point")
    if legend if legend is not None else not by_parameter:
        ax.legend(fontsize="small")
    return ax


def _series_range(series):
    """The range the series can take, from the indicator table (unbounded for a label it lacks)."""
    from . import _core

    for row in _core._indicator_rows():
        if row["label"] == series:
            return row["lowest"], row["highest"]
    return -math.inf, math.inf


def _band_within_range(low, high, least, most, lowest, highest):
    """The band cut to [lowest, highest], but never inside the runs' own min and max
    (a run outside the range shows the range does not bound it). NaN stays NaN."""
    import numpy

    with numpy.errstate(invalid="ignore"):
        floor = numpy.fmin(lowest, least)
        ceiling = numpy.fmax(highest, most)
        return numpy.where(low < floor, floor, low), numpy.where(high > ceiling, ceiling, high)


def _range_text(lowest, highest):
    if math.isfinite(lowest) and math.isfinite(highest):
        return f"{_value_text(lowest)} to {_value_text(highest)}"
    if math.isfinite(lowest):
        return f"at least {_value_text(lowest)}"
    return f"at most {_value_text(highest)}"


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
