"""household_model.stylised_facts and facts.csv: household-sweep's facts.csv
equals hm.stylised_facts on its series.csv (and on hm.sweep's frame) digit
for digit; its figures equal what pandas, NumPy and statsmodels compute from
series.csv; the Hodrick-Prescott filter equals statsmodels' hpfilter; a
table without the series a fact needs says so; bad arguments are refused."""

import json
import subprocess

import numpy
import pandas
import pytest

import household_model as hm
from conftest import program, require_module

SWEEP = {
    "steps": 80,
    "base": {"init_households": 200, "init_firms": 20},
    "points": [{"delta": 0.019}, {"delta": 0.05}],
    "replicates": 4,
    "entropy_seed": 31,
    "measures": "all",
    "facts": {"burn_in": 20},
}

NUMBERS = ["mean", "sd", "ci_low", "ci_high", "min", "max"]


def read_facts(path):
    return pandas.read_csv(path, float_precision="round_trip", keep_default_na=False,
                           na_values={name: [""] for name in NUMBERS + ["meets"]})


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    root = tmp_path_factory.mktemp("facts")
    path = root / "sweep.json"
    path.write_text(json.dumps(SWEEP))
    out = root / "out"
    done = subprocess.run([program("household-sweep"), str(path), "--out", str(out), "--jobs", "2", "--quiet"],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return out


def test_facts_csv_equals_stylised_facts_of_series_csv_and_of_the_sweep_frame(folder, tmp_path):
    written = read_facts(folder / "facts.csv")
    series = pandas.read_csv(folder / "series.csv", float_precision="round_trip")
    pandas.testing.assert_frame_equal(hm.stylised_facts(series, description=SWEEP), written)
    # The same runs made in Python: the frame carries its sweep, and so its burn-in.
    frame = hm.sweep(SWEEP)
    pandas.testing.assert_frame_equal(hm.stylised_facts(frame), written)
    assert list(written.columns) == ["point", "delta", "fact", "runs", *NUMBERS, "expected", "meets", "series",
                                     "note"]
    assert len(written) == 2 * len(written.fact.unique())
    assert set(written.meets.dropna()) <= {"yes", "no"}


def per_run(series, burn_in, figure):
    """figure(rows of one run after the burn-in, all rows of it) for every run, by point."""
    values = {}
    for run, rows in series.groupby("run"):
        after = rows[rows.step > burn_in]
        values.setdefault(rows.delta.iloc[0], []).append(figure(after, rows))
    return values


def test_the_figures_are_those_computed_from_series_csv(folder):
    statsmodels = require_module("statsmodels.tsa.filters.hp_filter", "python3-statsmodels")
    stats = require_module("scipy.stats", "python3-scipy")
    written = read_facts(folder / "facts.csv")
    series = pandas.read_csv(folder / "series.csv", float_precision="round_trip")
    burn_in = SWEEP["facts"]["burn_in"]

    def cycle(values):
        return statsmodels.hpfilter(numpy.log(values.to_numpy(dtype=float)), lamb=129600)[0]

    def unemployment(rows):
        return 1 - rows["Employment Rate"].to_numpy()

    def correlation(x, y):
        return numpy.nan if numpy.ptp(x) == 0 or numpy.ptp(y) == 0 else numpy.corrcoef(x, y)[0, 1]

    def wage_inflation_correlation(after, rows):
        wages = rows.set_index("step")["Mean Wage"]
        inflation = (wages / wages.shift(1) - 1).loc[after.step]
        return correlation(unemployment(after), inflation.to_numpy())

    figures = {
        "unemployment_mean": lambda after, rows: unemployment(after).mean(),
        "unemployment_sd": lambda after, rows: unemployment(after).std(ddof=1),
        "output_cycle_sd": lambda after, rows: cycle(after.goods_sold).std(ddof=1),
        "wage_relative_volatility": lambda after, rows: (cycle(after["Mean Wage"]).std(ddof=1) /
                                                         cycle(after.goods_sold).std(ddof=1)),
        "phillips_correlation": wage_inflation_correlation,
        "okun_correlation": lambda after, rows: correlation(unemployment(after), cycle(after.goods_sold)),
        "wage_slope": lambda after, rows: numpy.polyfit(after.step, after["Mean Wage"], 1)[0],
        "money_gini": lambda after, rows: after.household_money_gini.mean(),
        "firms_without_workers_share": lambda after, rows: after.firms_without_workers_share.mean(),
    }
    for fact, figure in figures.items():
        for delta, values in per_run(series, burn_in, figure).items():
            row = written[(written.fact == fact) & (written.delta == delta)].iloc[0]
            # A run whose unemployment never moves has no correlation: it is counted out, and the note says so.
            values = numpy.array(values)
            given = values[~numpy.isnan(values)]
            assert row.runs == len(given), fact
            if len(given) < len(values):
                assert row.note.startswith(f"{len(values) - len(given)} of {len(values)} runs give no value"), fact
            if len(given) == 0:
                continue
            assert row["mean"] == pytest.approx(given.mean(), rel=1e-7, abs=1e-9), fact
            if len(given) < 2:
                assert pandas.isna(row.meets), fact
                continue
            assert row["sd"] == pytest.approx(given.std(ddof=1), rel=1e-6, abs=1e-9), fact
            half = stats.t.ppf(0.975, len(given) - 1) * given.std(ddof=1) / numpy.sqrt(len(given))
            assert row.ci_high - row["mean"] == pytest.approx(half, rel=1e-6, abs=1e-9), fact
    # The share of firms without workers is the count over the firms.
    share = series.firms_without_workers / SWEEP["base"]["init_firms"]
    assert numpy.allclose(series.firms_without_workers_share, share, rtol=0, atol=1e-15)


def test_hp_filter_equals_statsmodels_hpfilter_on_a_fixed_series():
    statsmodels = require_module("statsmodels.tsa.filters.hp_filter", "python3-statsmodels")
    months = numpy.arange(240, dtype=float)
    series = 50 + 0.05 * months + 3 * numpy.sin(months / 9) + numpy.cos(months * 1.7) + (months * 37 % 11) / 4
    for lamb in (1.0, 1600.0, 129600.0):
        cycle, trend = hm.hp_filter(series, lamb=lamb)
        their_cycle, their_trend = statsmodels.hpfilter(series, lamb=lamb)
        assert numpy.allclose(cycle, their_cycle, rtol=0, atol=1e-8), lamb
        assert numpy.allclose(trend, their_trend, rtol=1e-12, atol=1e-8), lamb
        assert numpy.array_equal(cycle + trend, series) or numpy.allclose(cycle + trend, series, atol=1e-12)
    with pytest.raises(ValueError, match="not finite"):
        hm.hp_filter([1.0, float("nan"), 2.0])
    with pytest.raises(ValueError, match="lamb"):
        hm.hp_filter([1.0, 2.0, 3.0], lamb=-1)


def test_a_table_without_a_facts_series_says_which_to_add_and_bad_burn_ins_are_refused(folder):
    series = pandas.read_csv(folder / "series.csv", float_precision="round_trip")
    without = series.drop(columns=["goods_sold", "Mean Wage"])
    facts = hm.stylised_facts(without, burn_in=10)
    okun = facts[facts.fact == "okun_correlation"].iloc[0]
    assert okun.runs == 0 and pandas.isna(okun["mean"]) and pandas.isna(okun.meets)
    assert okun.note == "needs the measure goods_sold: add it to \"measures\""
    phillips = facts[facts.fact == "phillips_correlation"].iloc[0]
    assert phillips.note == "needs the series \"Mean Wage\": keep it in \"series\""
    assert facts[facts.fact == "unemployment_mean"].runs.tolist() == [4, 4]
    assert facts[facts.fact == "money_gini"].runs.tolist() == [4, 4]
    # One run: a value, no interval and no verdict.
    one = hm.stylised_facts(series[series.run == 1].drop(columns=["delta"]), burn_in=10)
    row = one[one.fact == "unemployment_mean"].iloc[0]
    assert row.runs == 1 and pandas.isna(row.ci_low) and pandas.isna(row.meets)
    assert row.note == "one run: no interval"
    for burn_in, error in ((80, ValueError), (-1, ValueError), (1.5, TypeError), (True, TypeError)):
        with pytest.raises(error, match="burn_in"):
            hm.stylised_facts(series, burn_in=burn_in)


def test_one_models_series_frame_has_its_facts():
    model = hm.MacroModel(init_households=120, init_firms=15, seed=4, measures="all")
    model.quiet = True
    model.run(40)
    facts = hm.stylised_facts(model.series_frame())
    assert facts.runs.max() == 1 and len(facts) == len(facts.fact.unique())
    employment = numpy.array(model.series("Employment Rate"))[20:]
    mean = facts[facts.fact == "unemployment_mean"]["mean"].iloc[0]
    assert mean == pytest.approx((1 - employment).mean(), rel=1e-12)
