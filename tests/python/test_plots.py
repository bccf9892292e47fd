"""plot_bands: one mean line and one 95% band per design point, drawn from a
summary table with the columns summary.csv has."""

import math

import pytest
from conftest import require_module

matplotlib = require_module("matplotlib", "python3-matplotlib")
matplotlib.use("Agg")

import numpy  # noqa: E402
import pandas  # noqa: E402
from matplotlib import pyplot  # noqa: E402

import household_model as hm  # noqa: E402

NAN = math.nan


def summary_table():
    """Three design points (delta, num_typeA) x 4 months x 2 series; point 3 has one run, so no band."""
    rows = []
    for point, (delta, num_typeA, runs) in enumerate([(0.02, 3, 3), (0.05, 5, 3), (0.08, 7, 1)], start=1):
        for step in range(1, 5):
            for series, scale in (("Mean Price", 1.0), ("Employment Rate", 0.1)):
                mean = scale * (point + step / 10)
                sd, low, high = (0.05, mean - 0.1, mean + 0.1) if runs > 1 else (NAN, NAN, NAN)
                rows.append({"point": point, "delta": delta, "num_typeA": num_typeA, "step": step,
                             "series": series, "runs": runs, "mean": mean, "sd": sd, "ci_low": low,
                             "ci_high": high, "min": mean - 0.2, "max": mean + 0.2})
    return pandas.DataFrame(rows)


def band_range(band):
    """The lowest and highest value a band's outline reaches."""
    vertices = numpy.concatenate([path.vertices for path in band.get_paths()]) if band.get_paths() else None
    if vertices is None or len(vertices) == 0:
        return None
    return vertices[:, 1].min(), vertices[:, 1].max()


def test_one_line_and_one_band_per_point():
    summary = summary_table()
    ax = hm.plot_bands(summary, series="Mean Price")
    try:
        lines, bands = ax.get_lines(), ax.collections
        assert len(lines) == 3 and len(bands) == 3
        for point, line, band in zip((1, 2, 3), lines, bands):
            rows = summary[(summary["point"] == point) & (summary["series"] == "Mean Price")]
            assert line.get_xdata().tolist() == [1, 2, 3, 4]
            assert line.get_ydata().tolist() == rows["mean"].tolist()
            assert numpy.allclose(band.get_facecolor()[0][:3], matplotlib.colors.to_rgb(line.get_color()))
            if point < 3:
                assert band_range(band) == pytest.approx((rows["ci_low"].min(), rows["ci_high"].max()))
            else:
                assert band_range(band) is None  # one run: no interval, only the line
        assert [line.get_label() for line in lines] == [
            "point 1: delta=0.02, num_typeA=3", "point 2: delta=0.05, num_typeA=5",
            "point 3: delta=0.08, num_typeA=7"]
        assert ax.get_xlabel() == "month" and ax.get_ylabel() == "Mean Price"
        assert ax.get_legend() is not None
    finally:
        pyplot.close(ax.figure)


def test_draws_on_a_given_axes_and_reads_empty_cells_as_no_band(tmp_path):
    summary = summary_table()
    summary = summary[summary["series"] == "Employment Rate"]
    path = tmp_path / "summary.csv"
    summary.to_csv(path, index=False, na_rep="")
    figure, ax = pyplot.subplots()
    try:
        # One series in the table: series= may be left out.
        assert hm.plot_bands(pandas.read_csv(path), ax=ax) is ax
        assert len(ax.get_lines()) == 3 and len(ax.collections) == 3
        figure.savefig(tmp_path / "bands.png")
        assert (tmp_path / "bands.png").stat().st_size > 0
    finally:
        pyplot.close(figure)


@pytest.mark.parametrize("edit, kwargs, message", [
    (lambda s: s.drop(columns=["ci_low", "ci_high"]), {"series": "Mean Price"}, "no column ci_low, ci_high"),
    (lambda s: s, {"series": "Mean price"}, "no series 'Mean price'; it holds Mean Price, Employment Rate"),
    (lambda s: s, {}, "holds 2 series; choose one with series="),
])
def test_bad_summaries_are_refused(edit, kwargs, message):
    with pytest.raises(ValueError, match=message):
        hm.plot_bands(edit(summary_table()), **kwargs)


def bounded_table():
    """Two points, 3 months: "Employment Rate" (0 to 1), "Min Open Positions" (at least 0) and
    "Mean Price" (no bound), each with an interval that leaves the range; point 2's runs gave
    an Employment Rate above 1 in month 3, which the range then must not hide."""
    rows = []
    for point in (1, 2):
        for step in (1, 2, 3):
            for series, mean, half, least, most in (
                    ("Employment Rate", 0.97, 0.14, 0.9, 1.05 if (point, step) == (2, 3) else 1.0),
                    ("Min Open Positions", 2.0, 50.0, 0.0, 5.0),
                    ("Mean Price", 0.01, 0.05, 0.005, 0.02)):
                rows.append({"point": point, "theta": 0.01 * point, "step": step, "series": series, "runs": 3,
                             "mean": mean, "sd": half / 2, "ci_low": mean - half, "ci_high": mean + half,
                             "min": least, "max": most})
    return pandas.DataFrame(rows)


def band_edges(band):
    """The band's lower and upper edge as {month: value}."""
    vertices = numpy.concatenate([path.vertices for path in band.get_paths()])
    low, high = {}, {}
    for x, y in vertices:
        low[x] = min(low.get(x, y), y)
        high[x] = max(high.get(x, y), y)
    return low, high


def employment_top(point, month):
    return 1.05 if (point, month) == (2, 3) else 1.0


@pytest.mark.parametrize("series, clip, low, high, title_note", [
    ("Employment Rate", True, 0.83, employment_top, "(bands cut to the possible range: 0 to 1)"),
    ("Min Open Positions", True, 0.0, lambda point, month: 52.0, "(bands cut to the possible range: at least 0)"),
    ("Mean Price", True, 0.01 - 0.05, lambda point, month: 0.06, None),
    ("Employment Rate", False, 0.83, lambda point, month: 1.11, None),
])
def test_bands_are_cut_to_the_range_the_series_can_take(series, clip, low, high, title_note):
    ax = hm.plot_bands(bounded_table(), series=series, clip=clip)
    try:
        for point, band in zip((1, 2), ax.collections):
            lower, upper = band_edges(band)
            for month in (1, 2, 3):
                assert lower[month] == pytest.approx(low), (point, month)
                assert upper[month] == pytest.approx(high(point, month)), (point, month)
        if title_note:
            assert ax.get_title().endswith(title_note)
        else:
            assert "cut" not in ax.get_title()
    finally:
        pyplot.close(ax.figure)


def many_points_table(count=12):
    rows = []
    for point in range(1, count + 1):
        theta = 0.5 - 0.03 * point  # falling with the point number: colours follow theta, not the order
        for step in (1, 2):
            rows.append({"point": point, "Psi_price": 0.25, "theta": theta, "step": step, "series": "Mean Price",
                         "runs": 2, "mean": theta + step, "sd": 0.1, "ci_low": theta + step - 0.2,
                         "ci_high": theta + step + 0.2, "min": theta, "max": theta + 3})
    return pandas.DataFrame(rows)


def test_many_points_are_coloured_by_a_parameter_with_a_colour_bar():
    summary = many_points_table()
    ax = hm.plot_bands(summary, series="Mean Price")
    try:
        figure = ax.figure
        assert len(figure.axes) == 2  # the plot and its colour bar
        assert figure.axes[1].get_ylabel() == "theta"  # the first parameter that varies
        assert ax.get_legend() is None
        thetas = summary.groupby("point")["theta"].first()
        norm = matplotlib.colors.Normalize(vmin=thetas.min(), vmax=thetas.max())
        for point, line in zip(sorted(thetas.index), ax.get_lines()):
            assert numpy.allclose(matplotlib.colors.to_rgba(line.get_color()),
                                  matplotlib.colormaps["viridis"](norm(thetas[point])))
    finally:
        pyplot.close(ax.figure)
    # A few points coloured by a parameter on request; a name that is not a design parameter is refused.
    ax = hm.plot_bands(many_points_table(3), series="Mean Price", colour_by="theta")
    try:
        assert len(ax.figure.axes) == 2 and ax.get_legend() is None
    finally:
        pyplot.close(ax.figure)
    with pytest.raises(ValueError, match="colour_by='delta' is not a design parameter of the summary; "
                                         "it has Psi_price, theta"):
        hm.plot_bands(summary, series="Mean Price", colour_by="delta")


def test_indicators_give_each_series_range():
    table = hm.indicators()
    assert (table.loc["Employment Rate", "lowest"], table.loc["Employment Rate", "highest"]) == (0.0, 1.0)
    assert table.loc["Total Production", "lowest"] == 0.0
    assert table.loc["Mean Price", "lowest"] == -math.inf and table.loc["Mean Price", "highest"] == math.inf
    assert (table["lowest"] <= table["highest"]).all()
