"""household_model.summarise: the same table as household-sweep's summary.csv,
digit for digit, from hm.sweep's frame or from series.csv read back; failed
runs left out; clear errors for tables it cannot summarise. hm.sweep(out=DIR)
writes summary.csv and report.html as the program does."""

import json
import math
import subprocess

import pandas
import pytest

import household_model as hm
from conftest import SMALL_SWEEP, program

# Point 2 asks for four billion households: allowed, but its model cannot be
# allocated, so its runs (3 and 4) fail.
BAD_POINT_SWEEP = {
    "steps": 5,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"init_households": 4000000000}, {"delta": 0.05}],
    "replicates": 2,
    "entropy_seed": 5,
}


def sweep_folder(tmp_path, description, name="out"):
    """Runs household-sweep on the description; returns its folder (failed runs allowed)."""
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(description))
    out = tmp_path / name
    done = subprocess.run([program("household-sweep"), str(path), "--out", str(out), "--jobs", "2", "--quiet"],
                          capture_output=True, text=True, check=False)
    assert done.returncode in (0, 1), done.stderr
    return out


def read(path):
    return pandas.read_csv(path, float_precision="round_trip")


@pytest.mark.parametrize("description", [SMALL_SWEEP, dict(SMALL_SWEEP, replicates=1)], ids=["two", "one"])
def test_summary_of_the_frame_and_of_series_csv_is_summary_csv(tmp_path, description):
    folder = sweep_folder(tmp_path, description)
    expected = read(folder / "summary.csv")
    assert list(expected.columns) == ["point", "num_typeA", "delta", "step", "series", "runs", "mean", "sd",
                                      "ci_low", "ci_high", "min", "max"]
    frame = hm.sweep(description)
    pandas.testing.assert_frame_equal(hm.summarise(frame), expected, check_exact=True)
    series = read(folder / "series.csv")
    pandas.testing.assert_frame_equal(hm.summarise(series), expected, check_exact=True)
    pandas.testing.assert_frame_equal(hm.summarise(series, description), expected, check_exact=True)
    # The rows' order does not matter.
    shuffled = series.sample(frac=1.0, random_state=3)
    pandas.testing.assert_frame_equal(hm.summarise(shuffled, description), expected, check_exact=True)


def test_failed_runs_are_left_out(tmp_path):
    folder = sweep_folder(tmp_path, BAD_POINT_SWEEP)
    expected = read(folder / "summary.csv")
    with pytest.warns(RuntimeWarning, match="failed"):
        frame = hm.sweep(BAD_POINT_SWEEP)
    summary = hm.summarise(frame)
    pandas.testing.assert_frame_equal(summary, expected, check_exact=True)
    # Point 2 had no run that went well: its rows count none and hold no statistics.
    second = summary[summary["point"] == 2]
    assert len(second) == 5 * 16 and (second["runs"] == 0).all()
    assert second[["mean", "sd", "ci_low", "ci_high", "min", "max"]].isna().all().all()
    # series.csv holds no row of point 2; the description names it.
    series = read(folder / "series.csv")
    pandas.testing.assert_frame_equal(hm.summarise(series, BAD_POINT_SWEEP), expected, check_exact=True)


def test_one_run_has_no_spread_and_two_runs_follow_students_t():
    frame = pandas.DataFrame({
        "run": [1, 1, 2, 2], "replicate": [1, 1, 2, 2], "xi": [0.01] * 4, "step": [1, 2, 1, 2],
        "Mean Price": [1.0, 2.0, 3.0, math.nan], "status": ["ok", "ok", "ok", "failed"],
    })
    summary = hm.summarise(frame)
    assert summary["runs"].tolist() == [2, 1]
    assert summary["mean"].tolist() == [2.0, 2.0]
    assert summary["sd"].iloc[0] == math.sqrt(2.0) and math.isnan(summary["sd"].iloc[1])
    # t(0.975, 1 degree of freedom) = 12.706204736174707
    assert summary["ci_high"].iloc[0] == pytest.approx(2.0 + 12.706204736174707, rel=1e-14)
    assert math.isnan(summary["ci_low"].iloc[1])


def test_tables_that_cannot_be_summarised_raise_value_error():
    good = pandas.DataFrame({"run": [1], "replicate": [1], "xi": [0.01], "step": [1], "Mean Price": [1.0]})
    with pytest.raises(ValueError, match=r"row 0: run 1, month 1: \"Mean Price\" is nan"):
        hm.summarise(good.assign(**{"Mean Price": [math.nan]}))
    with pytest.raises(ValueError, match="no column 'step'"):
        hm.summarise(good.drop(columns=["step"]))
    with pytest.raises(ValueError, match="'Xi' between replicate and step is not a parameter"):
        hm.summarise(good.rename(columns={"xi": "Xi"}))
    description = {"steps": 1, "replicates": 1, "grid": {"xi": [0.02]}, "series": ["Mean Price"]}
    with pytest.raises(ValueError, match=r"row 0: run 1 has xi=0.01, but the sweep gives run 1 xi=0.02"):
        hm.summarise(good, description)


@pytest.mark.parametrize("call", ["summarise", "outcomes", "effects", "effects_test", "stylised_facts"])
@pytest.mark.parametrize("frame", [None, [1, 2], {"run": [1]}], ids=["None", "list", "dict"])
def test_what_is_no_data_frame_raises_type_error_naming_it(call, frame):
    expected = rf"{call}: frame must be a pandas DataFrame \(a sweep's long table\), got {type(frame).__name__}$"
    with pytest.raises(TypeError, match=expected):
        getattr(hm, call)(frame)


def test_sweep_into_a_folder_writes_the_summary_and_the_report(tmp_path):
    folder = sweep_folder(tmp_path, SMALL_SWEEP, name="program")
    out = tmp_path / "python"
    hm.sweep(SMALL_SWEEP, out=str(out), max_runs=3, progress=False)
    assert not (out / "summary.csv").exists()  # only once every run is done
    table = hm.sweep(SMALL_SWEEP, out=str(out), progress=False)
    assert (out / "summary.csv").read_bytes() == (folder / "summary.csv").read_bytes()
    assert (out / "report.html").stat().st_size > 0
    pandas.testing.assert_frame_equal(hm.summarise(table), read(out / "summary.csv"), check_exact=True)
