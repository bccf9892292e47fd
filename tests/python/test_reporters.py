"""User-defined reporters: a function of the model after each month, whose
values are a column beside the indicators and measures (MacroModel.run and
series_frame, hm.sweep where its runs run), named in the run's identity, and
which leave the run itself unchanged."""

import concurrent.futures

import pandas
import pytest

import household_model as hm
from conftest import SMALL


def month_of(model):
    return model.step_count


def richest(model):
    return max(h.m for h in model.Household_list)


def test_reporters_are_columns_after_the_series_and_change_nothing():
    plain = hm.MacroModel(**SMALL, entropy_seed=4, measures=["household_money_gini"])
    plain.quiet = True
    plain.run(3)
    reported = hm.MacroModel(**SMALL, entropy_seed=4, measures=["household_money_gini"])
    reported.quiet = True
    reported.run(2)  # a reporter first used at month 3: NaN before
    reported.run(3, reporters={"month": month_of, "richest": richest})
    plain.run(2)
    frame = reported.series_frame()
    assert list(frame.columns[-3:]) == ["household_money_gini", "month", "richest"]
    assert frame["month"].tolist()[2:] == [3, 4, 5] and frame["month"].isna().tolist()[:2] == [True, True]
    assert frame["richest"].iloc[-1] == max(h.m for h in reported.Household_list)
    pandas.testing.assert_frame_equal(frame.drop(columns=["month", "richest"]), plain.series_frame())
    identity = reported.run_identity
    assert identity["reporters"] == ["month", "richest"]
    assert identity["reproduce"] == plain.run_identity["reproduce"]
    assert "reporters" not in plain.run_identity


@pytest.mark.parametrize("reporters, error, message", [
    ({"Mean Price": month_of}, ValueError, "already a column"),
    ({"a,b": month_of}, ValueError, "cannot be a column"),
    ({"x": 3}, TypeError, "must be a function of the model"),
    ({"x": lambda model: "high"}, TypeError, "must return a number"),
    ([month_of], TypeError, "must be a dict"),
])
def test_bad_reporters_are_refused_naming_them(reporters, error, message):
    model = hm.MacroModel(**SMALL, entropy_seed=1)
    model.quiet = True
    with pytest.raises(error, match=message):
        model.run(1, reporters=reporters)


SWEEP = {"steps": 4, "replicates": 2, "entropy_seed": 5, "base": {"init_households": 40, "init_firms": 8},
         "grid": {"delta": [0.01, 0.03]}, "series": ["Mean Price"], "measures": ["household_money_gini"]}


POOLS = {"threads": concurrent.futures.ThreadPoolExecutor, "processes": concurrent.futures.ProcessPoolExecutor}


@pytest.mark.parametrize("executor", [None, "threads", "processes"])
def test_sweep_runs_the_reporters_where_its_runs_run(executor):
    plain = hm.sweep(SWEEP, progress=False)
    pool = POOLS[executor](2) if executor else None
    try:
        frame = hm.sweep(SWEEP, pool, progress=False, reporters={"month": month_of, "richest": richest})
    finally:
        if pool:
            pool.shutdown()
    assert frame.attrs["reporters"] == ["month", "richest"]
    assert list(frame.columns).index("month") == list(frame.columns).index("household_money_gini") + 1
    assert frame["month"].tolist() == frame["step"].tolist()
    columns = [c for c in plain.columns if c not in ("status", "message")]
    pandas.testing.assert_frame_equal(frame[columns], plain[columns])
    with pytest.raises(ValueError, match="goes with a sweep made into a frame"):
        hm.sweep(SWEEP, out="unused", reporters={"month": month_of})
