"""Measures and run-level outcomes from Python: a model's measures equal
household-run --measures for the same seeds, survive saving, loading and
pickling; a sweep's measures and outcomes equal the program's files, and
outcomes.csv agrees with pandas over series.csv."""

import math
import pickle

import pandas
import pytest

import household_model as hm
from conftest import SMALL, SMALL_SWEEP, household_run, household_sweep

CHOSEN = ["inflation", "household_money_gini", "hires", "firm_price_p90"]


def read(path):
    return pandas.read_csv(path, float_precision="round_trip")


def test_model_measures_equal_household_run_measures(tmp_path):
    for chosen, option in ((CHOSEN, ",".join(CHOSEN)), ("all", "all")):
        model = hm.MacroModel(**SMALL, seed=5, entropy_seed=11, measures=chosen)
        model.quiet = True
        frame = model.run(12).series_frame()
        path = tmp_path / "lone.csv"
        settings = [item for k, v in {**SMALL, "seed": 5}.items() for item in ("--set", f"{k}={v}")]
        household_run(["--steps", "12", "--entropy-seed", "11", "--quiet", "--series", str(path), "--measures", option,
                       *settings])
        lone = read(path).set_index("step")
        assert list(frame.columns) == list(lone.columns)  # the sixteen, then the measures in table order
        pandas.testing.assert_frame_equal(frame, lone, check_exact=True, check_dtype=False)
        last = model.measures()
        assert list(last) == list(frame.columns[16:])
        assert all(last[name] == frame[name].iloc[-1] for name in last)


def test_measure_table_and_bad_names():
    table = hm.measures()
    assert list(table.columns) == ["meaning", "formula"]
    assert "household_money_gini" in table.index and "hires" in table.index
    model = hm.MacroModel(**SMALL, seed=1, entropy_seed=1, measures=["hires", "household_money_gini"])
    assert model.measure_names == ["household_money_gini", "hires"]
    assert model.measures() == {}  # no month yet
    assert hm.MacroModel(**SMALL, seed=1, entropy_seed=1).measures() == {}
    bad = [
        (["household_money_ginni"], ValueError, "did you mean 'household_money_gini'"),
        (["hires", "hires"], ValueError, "named twice"),
        ("every", ValueError, 'must be "all" or a list'),
        ([3], TypeError, "must be text"),
        (5, TypeError, 'must be "all" or a list'),
    ]
    for value, error, text in bad:
        with pytest.raises(error, match=text):
            hm.MacroModel(**SMALL, seed=1, entropy_seed=1, measures=value)


def test_saved_loaded_and_pickled_models_keep_their_measures(tmp_path):
    whole = hm.MacroModel(**SMALL, seed=2, entropy_seed=3, measures=CHOSEN)
    whole.quiet = True
    whole.run(10)
    half = hm.MacroModel(**SMALL, seed=2, entropy_seed=3, measures=CHOSEN)
    half.quiet = True
    half.run(6)
    half.save_state(tmp_path / "s.json")
    for again in (hm.MacroModel.load_state(tmp_path / "s.json"), pickle.loads(pickle.dumps(half))):
        again.quiet = True
        assert again.measure_names == half.measure_names
        again.run(4)
        pandas.testing.assert_frame_equal(again.series_frame(), whole.series_frame(), check_exact=True)


def sweep_with_measures(**outcomes):
    description = dict(SMALL_SWEEP, measures=["household_money_gini", "hires"])
    if outcomes:
        description["outcomes"] = outcomes
    return description


def test_sweep_measures_equal_the_program_and_outcomes_equal_pandas(tmp_path):
    import json

    description = sweep_with_measures(burn_in=3, series=["Mean Price", "hires", "household_money_gini"])
    (tmp_path / "sweep.json").write_text(json.dumps(description))
    household_sweep([str(tmp_path / "sweep.json"), "--out", str(tmp_path / "cli"), "--jobs", "2", "--quiet"])
    table = hm.sweep(description, out=str(tmp_path / "py"), progress=False)
    for name in ("series.csv", "outcomes.csv", "outcomes_summary.csv", "summary.csv"):
        assert (tmp_path / "cli" / name).read_bytes() == (tmp_path / "py" / name).read_bytes(), name
    series = read(tmp_path / "cli" / "series.csv")
    assert list(series.columns[-2:]) == ["household_money_gini", "hires"]
    assert list(table.columns[-4:-2]) == ["household_money_gini", "hires"]

    outcomes = read(tmp_path / "cli" / "outcomes.csv")
    assert len(outcomes) == 8
    after = series[series["step"] > 3]
    for name in description["outcomes"]["series"]:
        by_run = after.groupby("run")[name]
        assert outcomes[f"{name}__mean"].tolist() == pytest.approx(by_run.mean().tolist(), rel=1e-13)
        assert outcomes[f"{name}__sd"].tolist() == pytest.approx(by_run.std(ddof=1).tolist(), rel=1e-10)
        assert outcomes[f"{name}__min"].tolist() == by_run.min().tolist()
        assert outcomes[f"{name}__max"].tolist() == by_run.max().tolist()
        assert outcomes[f"{name}__final"].tolist() == by_run.last().tolist()
        for run, values in by_run:
            x = values.to_numpy()
            d = x - x.mean()
            # A constant column has no autocorrelation (NumPy's rounded mean would leave tiny deviations).
            expected = (d[1:] * d[:-1]).sum() / (d * d).sum() if x.min() < x.max() else math.nan
            got = outcomes.loc[outcomes["run"] == run, f"{name}__acf1"].item()
            assert (math.isnan(got) and math.isnan(expected)) or got == pytest.approx(expected, rel=1e-9, abs=1e-12)

    # Left out, the burn-in and series are those of the table's sweep.
    pandas.testing.assert_frame_equal(hm.outcomes(table), outcomes, check_exact=True)
    # The same compiled code from Python, from the returned table and from series.csv read back.
    for frame in (table, series):
        mine = hm.outcomes(frame, burn_in=3, series=description["outcomes"]["series"], description=description)
        pandas.testing.assert_frame_equal(mine, outcomes, check_exact=True)
        summary = hm.outcomes(frame, burn_in=3, series=description["outcomes"]["series"], description=description,
                              summary=True)
        pandas.testing.assert_frame_equal(summary, read(tmp_path / "cli" / "outcomes_summary.csv"), check_exact=True)


def test_outcomes_of_one_model_and_bad_requests():
    model = hm.MacroModel(**SMALL, seed=4, entropy_seed=4, measures=["hires"])
    model.quiet = True
    frame = model.run(8).series_frame()
    one = hm.outcomes(frame, burn_in=2, series=["Mean Price", "hires"])
    assert len(one) == 1 and one["run"].item() == 1
    assert one["hires__mean"].item() == pytest.approx(frame["hires"].iloc[2:].mean(), rel=1e-13)
    bad = [
        (dict(burn_in=8), ValueError, "burn_in must be from 0 to 7"),
        (dict(burn_in=-1), ValueError, "burn_in must be from 0 to 7"),
        (dict(burn_in=1.5), TypeError, "whole number"),
        (dict(burn_in=0, series=["hire"]), KeyError, "did you mean 'hires'"),
    ]
    for arguments, error, text in bad:
        with pytest.raises(error, match=text):
            hm.outcomes(frame, **arguments)


def test_a_folder_with_measures_is_not_extended_without_them(tmp_path):
    hm.sweep(sweep_with_measures(), out=str(tmp_path / "f"), progress=False)
    more = dict(SMALL_SWEEP, replicates=3)
    with pytest.raises(OSError, match=r"measures \(\[household_money_gini, hires\] there, \[\] here\)"):
        hm.sweep(more, out=str(tmp_path / "f"), progress=False)
    grown = hm.sweep(dict(sweep_with_measures(), replicates=3), out=str(tmp_path / "f"), progress=False)
    assert grown["run"].max() == 12 and "hires" in grown.columns


def test_a_planned_run_rebuilt_alone_records_the_sweeps_measures():
    description = sweep_with_measures()
    table = hm.sweep(description, progress=False)
    plan = hm.sweep_plan(description)
    label = plan.index[5]
    model = hm.model_for_run(plan, label).run(description["steps"])
    run = table[table["run"] == plan.loc[label, "run"]]
    for name in ("Mean Wage", "household_money_gini", "hires"):
        assert model.series_frame()[name].tolist() == run[name].tolist()
    row = next(plan.itertuples())
    assert hm.model_for_run(row, measures=["hires"]).measure_names == ["hires"]


def test_hodrick_prescott_cycle_sd_through_statsmodels():
    from conftest import require_module

    filters = require_module("statsmodels.tsa.filters.hp_filter", "python3-statsmodels")
    # A straight line is all trend: its second differences are 0, so the cycle is 0.
    line = pandas.DataFrame({"run": 1, "replicate": 1, "step": range(1, 21),
                             "Mean Wage": [0.5 + 0.25 * t for t in range(20)]})
    flat = hm.outcomes(line, burn_in=4, series=["Mean Wage"], hp_lambda=129600)
    assert flat.columns[-1] == "Mean Wage__hp_cycle_sd"
    assert flat["Mean Wage__hp_cycle_sd"].item() == pytest.approx(0, abs=1e-9)
    # On a model, the column is statsmodels' cycle of the months after the burn-in.
    model = hm.MacroModel(**SMALL, seed=6, entropy_seed=6)
    model.quiet = True
    frame = model.run(30).series_frame()
    got = hm.outcomes(frame, burn_in=6, series=["Mean Wage", "Employment Rate"], hp_lambda=1600)
    for name in ("Mean Wage", "Employment Rate"):
        cycle, _ = filters.hpfilter(frame[name].iloc[6:].to_numpy(), lamb=1600)
        assert got[f"{name}__hp_cycle_sd"].item() == cycle.std(ddof=1)
    assert list(got.columns).index("Mean Wage__hp_cycle_sd") == list(got.columns).index("Mean Wage__final") + 1
    for bad, text in ((0, "above 0"), ("x", "above 0")):
        with pytest.raises(ValueError, match=text):
            hm.outcomes(frame, burn_in=6, hp_lambda=bad)
    with pytest.raises(ValueError, match="not to the summary"):
        hm.outcomes(frame, burn_in=6, summary=True, hp_lambda=1600)
