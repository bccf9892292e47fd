"""household_model.effects and effects.csv: household-sweep's effects.csv
holds the mean paired differences computed here with pandas from its
series.csv; hm.effects gives effects.csv digit for digit, from hm.sweep's
frame or from series.csv read back, with the baseline as the sweep names it
or given by number or by design values; clear errors for what it cannot
compute."""

import json
import math
import subprocess

import numpy
import pandas
import pytest

import household_model as hm
from conftest import program

# A baseline point and two scenarios that change one parameter, paired by
# replicate with common random numbers.
SCENARIOS = {
    "steps": 10,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"delta": 0.05}, {"delta": 0.002}],
    "replicates": 4,
    "entropy_seed": 17,
    "common_random_numbers": True,
    "series": ["Mean Wage", "Mean Price", "Household Liquidity"],
    "measures": ["inflation"],
    "baseline": {"delta": 0.019},
}


def run_folder(tmp_path, description, name="out"):
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(description))
    out = tmp_path / name
    done = subprocess.run([program("household-sweep"), str(path), "--out", str(out), "--jobs", "2", "--quiet"],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return out


def read(path):
    return pandas.read_csv(path, float_precision="round_trip")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return run_folder(tmp_path_factory.mktemp("effects"), SCENARIOS)


def test_effects_csv_means_are_the_paired_differences_of_series_csv(folder):
    effects = read(folder / "effects.csv")
    assert list(effects.columns) == ["point", "delta", "step", "series", "pairs", "mean", "sd", "ci_low", "ci_high"]
    series = read(folder / "series.csv")
    labels = SCENARIOS["series"] + SCENARIOS["measures"]
    long = series.melt(id_vars=["run", "replicate", "delta", "step"], value_vars=labels, var_name="series")
    base = long[long.delta == 0.019].drop(columns=["run", "delta"])
    paired = long[long.delta != 0.019].merge(base, on=["replicate", "step", "series"], suffixes=("", "_base"))
    paired["difference"] = paired["value"] - paired["value_base"]
    by_cell = paired.groupby(["delta", "step", "series"])["difference"]
    expected = pandas.DataFrame({
        # The exact sum divided by the count: effects.csv rounds the mean once, so at most an ulp apart.
        "pandas_mean": by_cell.agg(lambda d: math.fsum(d) / len(d)),
        "pandas_sd": by_cell.std(),
        "count": by_cell.count(),
    }).reset_index()
    merged = effects.merge(expected, on=["delta", "step", "series"], validate="one_to_one")
    assert len(merged) == len(effects) == 2 * 10 * len(labels)
    assert sorted(effects.point.unique()) == [2, 3]
    assert (merged["pairs"] == merged["count"]).all() and (merged["pairs"] == 4).all()
    ulp = numpy.spacing(merged["pandas_mean"].abs())
    assert ((merged["mean"] - merged["pandas_mean"]).abs() <= ulp).all()
    assert numpy.allclose(merged["sd"], merged["pandas_sd"], rtol=1e-12, atol=0.0)
    # Some month of some series moved, so the comparison is not of zeros alone.
    assert (effects["mean"] != 0).any()
    # The interval is mean -+ t * sd / sqrt(pairs), t of Student's t with 3 degrees of freedom, as summary.csv's.
    half = 3.182446305284263 * effects["sd"] / 2.0
    assert numpy.allclose(effects["ci_high"] - effects["mean"], half, rtol=1e-9, atol=1e-300)
    assert numpy.allclose(effects["mean"] - effects["ci_low"], half, rtol=1e-9, atol=1e-300)


def test_effects_of_the_frame_and_of_series_csv_are_effects_csv(folder):
    expected = read(folder / "effects.csv")
    frame = hm.sweep(SCENARIOS)
    pandas.testing.assert_frame_equal(hm.effects(frame), expected, check_exact=True)
    series = read(folder / "series.csv")
    # series.csv alone names no sweep: the baseline is given, by number or by its values.
    for baseline in (1, {"delta": 0.019}):
        pandas.testing.assert_frame_equal(hm.effects(series, baseline=baseline), expected, check_exact=True)
    pandas.testing.assert_frame_equal(hm.effects(series, description=SCENARIOS), expected, check_exact=True)
    shuffled = series.sample(frac=1.0, random_state=3)
    pandas.testing.assert_frame_equal(hm.effects(shuffled, baseline=1), expected, check_exact=True)
    # Another baseline: point 3 is compared with points 1 and 2.
    other = hm.effects(frame, baseline=3)
    assert sorted(other.point.unique()) == [1, 2]
    flipped = other[other.point == 1].reset_index(drop=True)
    against_one = expected[expected.point == 3].reset_index(drop=True)
    assert (flipped["mean"] == -against_one["mean"]).all()


def test_hm_sweep_with_a_folder_writes_effects_csv(tmp_path, folder):
    hm.sweep(SCENARIOS, out=str(tmp_path / "py"), progress=False)
    assert (tmp_path / "py" / "effects.csv").read_text() == (folder / "effects.csv").read_text()


@pytest.mark.parametrize("baseline, error, message", [
    (4, ValueError, "effects: baseline: must be the number of a design point, from 1 to 3"),
    ({"delta": 0.3}, ValueError, "effects: baseline: no design point has delta=0.3"),
    ({"theta": 0.3}, ValueError, "effects: baseline.theta: is not a parameter of the design"),
    ("first", TypeError, "effects: baseline must be a design point's number or a dict"),
    (True, TypeError, "effects: baseline must be"),
], ids=["past-the-last", "no-such-values", "not-a-design-column", "text", "bool"])
def test_a_baseline_that_names_no_point_is_refused(folder, baseline, error, message):
    series = read(folder / "series.csv")
    with pytest.raises(error) as raised:
        hm.effects(series, baseline=baseline)
    assert str(raised.value).startswith(message), str(raised.value)


def test_a_table_without_a_baseline_common_random_numbers_or_replicates_is_refused(folder):
    series = read(folder / "series.csv")
    without = {key: value for key, value in SCENARIOS.items() if key != "baseline"}
    with pytest.raises(ValueError, match="effects: give baseline="):
        hm.effects(series, description=without)
    with pytest.raises(ValueError, match="no common random numbers"):
        hm.effects(series, baseline=1, description=dict(without, common_random_numbers=False))
    with pytest.raises(ValueError, match="no column 'replicate'"):
        hm.effects(series.drop(columns=["replicate"]), baseline=1)
