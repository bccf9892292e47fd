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
