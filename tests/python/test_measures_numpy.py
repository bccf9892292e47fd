"""household-run --measures against NumPy: after a 60-month run, the
household money measures of month 60 equal what NumPy computes from the
households' money in the state file, and the firm-size measures what NumPy
and SciPy compute from the firms' workers."""

import csv
import json
import math

import numpy as np

from conftest import household_run, require_module


def test_money_measures_of_the_last_month_equal_numpy_over_the_state(tmp_path):
    series = tmp_path / "x.csv"
    state = tmp_path / "s.json"
    household_run(["--measures", "all", "--series", str(series), "--state", str(state), "--steps", "60",
                   "--entropy-seed", "3", "--quiet"])
    with open(series, newline="") as handle:
        rows = list(csv.DictReader(handle))
    assert len(rows) == 60
    header = list(rows[0].keys())
    assert header[17] == "household_money_mean"  # after step and the sixteen indicators
    last = {name: float(value) for name, value in rows[-1].items()}

    with open(state) as handle:
        saved = json.load(handle)
    money = np.sort(np.array([household["m"] for household in saved["households"]]))
    n = money.size
    i = np.arange(1, n + 1)
    gini = np.sum((2 * i - n - 1) * money) / (n * np.sum(money))
    assert math.isclose(last["household_money_gini"], gini, rel_tol=1e-12)
    assert 0 < gini < 1
    assert math.isclose(last["household_money_mean"], np.mean(money), rel_tol=1e-12)
    assert math.isclose(last["household_money_sd"], np.std(money), rel_tol=1e-12)
    # Percentiles use NumPy's own arithmetic, so they agree to the last bit.
    for q in (10, 50, 90):
        assert last[f"household_money_p{q}"] == np.percentile(money, q)
    top = money[-math.ceil(n / 10):]
    assert math.isclose(last["household_money_top10_share"], np.sum(top) / np.sum(money), rel_tol=1e-12)
    assert math.isclose(last["household_money_max_share"], money[-1] / np.sum(money), rel_tol=1e-12)

    workers = np.array([len(firm["typeB"]) for firm in saved["firms"]], dtype=float)
    assert last["firms_without_workers_share"] == np.mean(workers == 0)
    assert last["firms_without_workers_share"] == last["firms_without_workers"] / workers.size
    stats = require_module("scipy.stats", "python3-scipy")
    assert math.isclose(last["firm_workers_skewness"], stats.skew(workers, bias=True), rel_tol=1e-12)
