"""household_model.sweep: the same table as household-sweep's series.csv,
whatever executor makes the runs, and clear errors for bad descriptions."""

import concurrent.futures
import copy
import json

import pandas
import pytest

import household_model as hm
from conftest import SMALL_SWEEP, household_sweep


@pytest.fixture(scope="module")
def serial():
    return hm.sweep(SMALL_SWEEP)


def test_sweep_frame_is_long_and_ordered(serial):
    assert list(serial.columns) == ["run", "replicate", "num_typeA", "delta", "step", *hm.SERIES_LABELS]
    assert len(serial) == 8 * 10
    assert serial["run"].tolist() == [run for run in range(1, 9) for _ in range(10)]
    assert serial["step"].tolist() == list(range(1, 11)) * 8
    assert serial["replicate"].tolist()[::10] == [1, 2] * 4
    assert serial["num_typeA"].dtype == "int64" and serial["delta"].dtype == "float64"
    assert serial["num_typeA"].tolist()[::10] == [3, 3, 3, 3, 5, 5, 5, 5]
    assert serial["delta"].tolist()[::10] == [0.019, 0.019, 0.05, 0.05] * 2


def test_sweep_equals_household_sweep_series_csv(tmp_path, serial):
    description = tmp_path / "sweep.json"
    description.write_text(json.dumps(SMALL_SWEEP))
    household_sweep([str(description), "--out", str(tmp_path / "out"), "--jobs", "2", "--quiet"])
    table = pandas.read_csv(tmp_path / "out" / "series.csv", float_precision="round_trip")
    pandas.testing.assert_frame_equal(serial, table, check_exact=True)
    # The plan is the program's runs.csv without the wall time; the sweep can also be given as a file.
    runs = pandas.read_csv(tmp_path / "out" / "runs.csv", float_precision="round_trip", dtype={"entropy_seed": "uint64"})
    pandas.testing.assert_frame_equal(hm.sweep_plan(description), runs.drop(columns="wall_seconds"), check_exact=True)


@pytest.mark.parametrize("make_executor", [
    lambda: concurrent.futures.ProcessPoolExecutor(max_workers=2),
    lambda: concurrent.futures.ThreadPoolExecutor(max_workers=2),
], ids=["processes", "threads"])
def test_sweep_on_an_executor_equals_the_serial_sweep(serial, make_executor):
    with make_executor() as executor:
        table = hm.sweep(SMALL_SWEEP, executor=executor)
    pandas.testing.assert_frame_equal(table, serial, check_exact=True)


def test_kept_series_only():
    description = dict(SMALL_SWEEP, series=["Total Production", "Mean Price"], replicates=1)
    table = hm.sweep(description)
    assert list(table.columns) == ["run", "replicate", "num_typeA", "delta", "step", "Total Production", "Mean Price"]


def edited(path, value):
    description = copy.deepcopy(SMALL_SWEEP)
    *parents, last = path
    target = description
    for key in parents:
        target = target[key]
    if value is KeyError:
        del target[last]
    else:
        target[last] = value
    return description


@pytest.mark.parametrize("path, value, field", [
    (("grid", "delta"), [], "grid.delta"),
    (("grid", "delta", 1), "0.05", r"grid.delta\[1\]"),
    (("grid", "Delta"), [0.1], "grid.Delta"),
    (("base", "init_firms"), 2, "base.init_firms"),
    (("base", "seed"), 3, "base.seed"),
    (("steps",), KeyError, "steps"),
    (("replicates",), 0, "replicates"),
    (("grid", "delta", 0), float("nan"), r"grid.delta\[0\]"),
    (("series",), ["Mean price"], r"series\[0\]"),
])
def test_bad_sweep_raises_value_error_naming_the_field(path, value, field):
    with pytest.raises(ValueError, match=rf"^{field}:"):
        hm.sweep(edited(path, value))


def test_sweep_description_must_be_a_dict_or_a_path():
    with pytest.raises(TypeError, match="dict or the path"):
        hm.sweep([SMALL_SWEEP])
    with pytest.raises(TypeError, match="set"):
        hm.sweep(edited(("grid", "delta"), {0.1}))
