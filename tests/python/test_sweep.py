"""household_model.sweep: the same table as household-sweep's series.csv,
whatever executor makes the runs, for grids, points and replicates alone;
failed runs reported in the table; clear errors for bad descriptions."""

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
    assert list(serial.columns) == ["run", "replicate", "num_typeA", "delta", "step", *hm.SERIES_LABELS,
                                    "status", "message"]
    assert set(serial["status"]) == {"ok"} and set(serial["message"]) == {""}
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
    pandas.testing.assert_frame_equal(serial.drop(columns=["status", "message"]), table, check_exact=True)
    # The plan is the program's runs.csv without the wall time and status; the sweep can also be given as a file.
    runs = pandas.read_csv(tmp_path / "out" / "runs.csv", float_precision="round_trip", dtype={"entropy_seed": "uint64"})
    assert set(runs["status"]) == {"ok"}
    pandas.testing.assert_frame_equal(hm.sweep_plan(description),
                                      runs.drop(columns=["wall_seconds", "status", "message"]), check_exact=True)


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
    assert list(table.columns) == ["run", "replicate", "num_typeA", "delta", "step", "Total Production", "Mean Price",
                                   "status", "message"]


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
    (("points",), [{"delta": 0.1}], "points"),
])
def test_bad_sweep_raises_value_error_naming_the_field(path, value, field):
    with pytest.raises(ValueError, match=rf"^{field}:"):
        hm.sweep(edited(path, value))


def test_sweep_refuses_values_outside_the_ranges_and_takes_whole_floats():
    with pytest.raises(ValueError, match=r"^grid.delta\[1\]: parameter delta must be from 0 to 1, got 5\.0"):
        hm.sweep(edited(("grid", "delta", 1), 5))
    import numpy

    plan = hm.sweep_plan(edited(("base", "init_households"), numpy.float64(60)))
    assert plan["init_households"].tolist() == [60] * 8


def test_sweep_warns_about_parameters_no_rule_reads():
    with pytest.warns(UserWarning, match=r"^base.Theta: Theta is read by no rule.*did you mean theta\?"):
        hm.sweep_plan(edited(("base", "Theta"), 0.1))


def test_failed_run_is_reported_with_a_warning_and_the_others_go_on(monkeypatch):
    import household_model._sweep as sweep_module

    real = sweep_module.run_task

    def failing(text, run):
        if run == 2:
            raise hm.ResultError('month 4: the indicator "Mean Wage" is nan; the run stops here')
        return real(text, run)

    monkeypatch.setattr(sweep_module, "run_task", failing)
    description = dict(SMALL_SWEEP, replicates=1, steps=3)
    with pytest.warns(RuntimeWarning, match=r'sweep run 2 failed: month 4: the indicator "Mean Wage"'):
        table = hm.sweep(description)
    assert sorted(set(table[table["status"] == "ok"]["run"])) == [1, 3, 4]
    assert table[table["run"] == 2]["status"].tolist() == ["failed"]
    assert table.attrs["failed_runs"] == {2: 'month 4: the indicator "Mean Wage" is nan; the run stops here'}


def test_sweep_description_must_be_a_dict_or_a_path():
    with pytest.raises(TypeError, match="dict or the path"):
        hm.sweep([SMALL_SWEEP])
    with pytest.raises(TypeError, match="set"):
        hm.sweep(edited(("grid", "delta"), {0.1}))


POINTS_SWEEP = {
    "steps": 10,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"num_typeA": 3, "delta": 0.019}, {"num_typeA": 3, "delta": 0.05},
               {"num_typeA": 5, "delta": 0.019}, {"num_typeA": 5, "delta": 0.05}],
    "replicates": 2,
    "entropy_seed": 2024,
}


def test_points_listing_the_grid_give_the_grid_sweep(serial):
    pandas.testing.assert_frame_equal(hm.sweep(POINTS_SWEEP), serial, check_exact=True)


def test_replicates_only_need_no_grid(tmp_path):
    description = {"steps": 4, "base": {"init_households": 60, "init_firms": 12}, "replicates": 3}
    table = hm.sweep(description)
    assert list(table.columns) == ["run", "replicate", "step", *hm.SERIES_LABELS, "status", "message"]
    assert table["run"].tolist() == [1] * 4 + [2] * 4 + [3] * 4
    path = tmp_path / "replicates.json"
    path.write_text(json.dumps(description))
    household_sweep([str(path), "--out", str(tmp_path / "out"), "--quiet"])
    series = pandas.read_csv(tmp_path / "out" / "series.csv", float_precision="round_trip")
    pandas.testing.assert_frame_equal(table.drop(columns=["status", "message"]), series, check_exact=True)


@pytest.mark.parametrize("points, field", [
    ([{"delta": 0.1}, {"Delta": 0.1}], "point 2, Delta"),
    ([{"num_typeA": 1.5}], "point 1, num_typeA"),
    ([{"n": -1}], "point 1, n"),
    ([], "points"),
])
def test_bad_points_raise_value_error_naming_the_point(points, field):
    description = {"steps": 2, "replicates": 1, "points": points}
    with pytest.raises(ValueError, match=rf"^{field}:"):
        hm.sweep(description)


# Point 2 asks for four billion households: allowed, but its model cannot be
# allocated, so its runs (3 and 4) fail and the others go on.
BAD_POINT_SWEEP = {
    "steps": 5,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"init_households": 4000000000}, {"delta": 0.05}],
    "replicates": 2,
    "entropy_seed": 5,
}


@pytest.mark.parametrize("make_executor", [
    lambda: None,
    lambda: concurrent.futures.ThreadPoolExecutor(max_workers=2),
], ids=["serial", "threads"])
def test_failed_runs_are_reported_in_the_table(make_executor):
    executor = make_executor()
    with pytest.warns(RuntimeWarning, match="sweep run 3 failed: out of memory"):
        table = hm.sweep(BAD_POINT_SWEEP, executor=executor)
    if executor is not None:
        executor.shutdown()
    failed = table[table["status"] == "failed"]
    assert failed["run"].tolist() == [3, 4]
    assert failed["step"].tolist() == [0, 0]
    assert failed["Total Production"].isna().all()
    assert all("out of memory" in message for message in failed["message"])
    ok = table[table["status"] == "ok"]
    assert sorted(set(ok["run"])) == [1, 2, 5, 6] and len(ok) == 4 * 5
    assert set(ok["message"]) == {""}
    assert set(table.attrs["failed_runs"]) == {3, 4}


def _sweep_file(tmp_path, text):
    path = tmp_path / "hostile.json"
    path.write_text(text)
    return path


@pytest.mark.parametrize("make_text, message", [
    (lambda: '{"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "base": ' + "[" * 100000 + "]" * 100000 + "}",
     "the JSON is nested deeper than"),
    (lambda: '{"steps": 3, "grid": {"delta": [1e400]}, "replicates": 1}', "number out of range: 1e400"),
    (lambda: '{"steps": ' + "9" * 400 + ', "grid": {"delta": [0.1]}, "replicates": 1}', "number out of range: 999"),
], ids=["deep nesting", "real overflow", "400 digits"])
def test_hostile_sweep_file_raises_value_error(tmp_path, make_text, message):
    path = _sweep_file(tmp_path, make_text())
    with pytest.raises(ValueError, match=f"^sweep: {message}"):
        hm.sweep(path)
    with pytest.raises(ValueError, match=f"^sweep: {message}"):
        hm.sweep_plan(path)


def test_deeply_nested_description_raises_value_error():
    description = copy.deepcopy(SMALL_SWEEP)
    inner = description["base"]
    for _ in range(100000):
        inner["a"] = {}
        inner = inner["a"]
    with pytest.raises(ValueError, match="^sweep: the description is nested deeper than"):
        hm.sweep(description)


@pytest.mark.parametrize("description, echoed", [
    (edited(("grid", "de\nlta"), [0.1]), r"grid.de\nlta: unknown parameter"),
    (edited(("base", "x\r\x1by"), float("nan")), r"base.x\r\x1by: must be a finite number"),
    (edited(("series",), ["Mean\u2028Price"]), r'series[0]: unknown series label "Mean\u2028Price"'),
], ids=["newline", "escape", "line separator"])
def test_control_characters_in_errors_are_escaped(description, echoed):
    with pytest.raises(ValueError) as raised:
        hm.sweep(description)
    message = str(raised.value)
    assert message.startswith(echoed), message
    assert len(message.splitlines()) == 1, message


def test_a_sweep_with_panels_needs_a_folder_and_writes_them_there(tmp_path):
    description = dict(SMALL_SWEEP, replicates=1, panel={"every": 5, "fields": ["m"]})
    with pytest.raises(ValueError, match=r'agent panels \("panel"\).*give out=DIR'):
        hm.sweep(description, progress=False)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        hm.sweep(description, pool, out=tmp_path / "out", progress=False)
    # The same panels as household-sweep writes, run for run.
    (tmp_path / "sweep.json").write_text(json.dumps(description))
    household_sweep([str(tmp_path / "sweep.json"), "--out", str(tmp_path / "program"), "--quiet"])
    for run in range(1, 5):
        for name in ("households.csv", "firms.csv", "run.json"):
            made = (tmp_path / "out" / "panels" / f"run-{run}" / name).read_bytes()
            assert made == (tmp_path / "program" / "panels" / f"run-{run}" / name).read_bytes(), (run, name)
