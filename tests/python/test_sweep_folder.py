"""household_model.sweep(..., out=DIR) writes the same folder as household-sweep
(series.csv byte for byte, runs.csv apart from each run's wall time,
sweep.json apart from the sessions' times), serially or with an executor;
either one resumes a folder the other, or a killed session, left; the
returned table is the folder's; progress on standard error."""

import concurrent.futures
import json
import os
import pathlib
import signal
import subprocess
import sys
import time

import pandas
import pytest

import household_model as hm
from conftest import household_sweep, program, require_module

require_module("scipy", "python3-scipy")

# A Latin-hypercube study: 40 design points x 3 replicates of small, short runs.
STUDY = {
    "steps": 5,
    "base": {"init_households": 60, "init_firms": 12},
    "points": hm.latin_hypercube({"delta": (0.01, 0.1), "num_typeA": (2, 8), "Psi_price": (0.1, 0.5)},
                                 n=40, seed=20240),
    "replicates": 3,
    "entropy_seed": 77,
}
TOTAL = 120


def write_description(folder, description):
    path = folder / "study.json"
    path.write_text(json.dumps(description))
    return path


def read_bytes(folder, name):
    return (folder / name).read_bytes()


def runs_without_wall_times(folder):
    """runs.csv's lines with the wall_seconds field blanked (the only field that differs from run to run)."""
    lines = read_bytes(folder, "runs.csv").decode().splitlines()
    column = lines[0].split(",").index("wall_seconds")
    out = []
    for line in lines:
        fields = line.split(",")
        if fields[0] != "run":
            float(fields[column])  # a number there
            fields[column] = "*"
        out.append(",".join(fields))
    return out


def record_without_times(folder):
    record = json.loads(read_bytes(folder, "sweep.json"))
    times = {key: record.pop(key) for key in ("started", "finished")}
    sessions = record.pop("sessions")
    return record, times, sessions


def assert_same_folders(made, expected):
    assert read_bytes(made, "series.csv") == read_bytes(expected, "series.csv")
    assert runs_without_wall_times(made) == runs_without_wall_times(expected)
    made_record, made_times, made_sessions = record_without_times(made)
    expected_record, _, _ = record_without_times(expected)
    assert made_record == expected_record
    assert made_times["finished"] is not None and made_sessions[-1]["finished"] is not None
    return made_sessions


@pytest.fixture(scope="module")
def program_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("program")
    household_sweep([str(write_description(folder, STUDY)), "--out", str(folder / "out"), "--jobs", "2", "--quiet"])
    return folder / "out"


@pytest.mark.parametrize("make_executor, jobs", [
    (lambda: None, 1),
    (lambda: concurrent.futures.ThreadPoolExecutor(max_workers=2), 2),
    (lambda: concurrent.futures.ProcessPoolExecutor(max_workers=2), 2),
], ids=["serial", "threads", "processes"])
def test_python_folder_equals_the_programs(tmp_path, program_folder, make_executor, jobs):
    executor = make_executor()
    try:
        table = hm.sweep(STUDY, executor=executor, out=tmp_path / "out", progress=False)
    finally:
        if executor is not None:
            executor.shutdown()
    sessions = assert_same_folders(tmp_path / "out", program_folder)
    assert [(s["jobs"], s["runs_done"], s["runs_failed"]) for s in sessions] == [(jobs, TOTAL, 0)]
    assert table["run"].nunique() == TOTAL and len(table) == TOTAL * STUDY["steps"]
    assert list(table.columns[:5]) == ["run", "replicate", "delta", "num_typeA", "Psi_price"]


def test_folder_table_equals_the_table_made_in_memory(tmp_path):
    in_memory = hm.sweep(STUDY, progress=False)
    from_folder = hm.sweep(STUDY, out=tmp_path / "out", progress=False)
    pandas.testing.assert_frame_equal(from_folder, in_memory, check_exact=True)
    runs = pandas.read_csv(tmp_path / "out" / "runs.csv", float_precision="round_trip", keep_default_na=False,
                           dtype={"entropy_seed": "uint64", "message": str})
    for table in (from_folder, in_memory):
        pandas.testing.assert_frame_equal(table.attrs["runs"].drop(columns="wall_seconds"),
                                          runs.drop(columns="wall_seconds"), check_exact=True)
    assert (in_memory.attrs["runs"]["wall_seconds"] > 0).all()
    pandas.testing.assert_frame_equal(hm.sweep_plan(STUDY), runs.iloc[:, :23], check_exact=True)
    # A finished folder is read back, not made again.
    again = hm.sweep(STUDY, out=tmp_path / "out", progress=False)
    pandas.testing.assert_frame_equal(again, from_folder, check_exact=True)
    assert json.loads(read_bytes(tmp_path / "out", "sweep.json"))["sessions"][-1]["runs_done"] == 0


def sweep_in_python(folder, runs):
    hm.sweep(STUDY, out=folder, progress=False, max_runs=runs)


def sweep_with_program(folder, runs):
    description = write_description(folder.parent, STUDY)
    household_sweep([str(description), "--out", str(folder), "--quiet", "--jobs", "2",
                     *(["--max-runs", str(runs)] if runs else [])])


@pytest.mark.parametrize("first, second", [
    (sweep_in_python, sweep_in_python),
    (sweep_in_python, sweep_with_program),
    (sweep_with_program, sweep_in_python),
], ids=["python-python", "python-program", "program-python"])
def test_a_partial_folder_is_resumed_by_either(tmp_path, program_folder, first, second):
    out = tmp_path / "out"
    first(out, 37)
    record = json.loads(read_bytes(out, "sweep.json"))
    assert record["runs_done"] == 37 and record["finished"] is None
    second(out, None)
    sessions = assert_same_folders(out, program_folder)
    assert [s["runs_done"] for s in sessions] == [37, TOTAL - 37]


def test_a_run_cut_short_in_the_files_is_made_again(tmp_path, program_folder):
    out = tmp_path / "out"
    hm.sweep(STUDY, out=out, progress=False, max_runs=10)
    # As if killed while writing run 10: three of its five series rows, no runs.csv row.
    series = read_bytes(out, "series.csv").splitlines(keepends=True)
    (out / "series.csv").write_bytes(b"".join(series[:-2]) + series[-2][:7])
    runs = read_bytes(out, "runs.csv").splitlines(keepends=True)
    (out / "runs.csv").write_bytes(b"".join(runs[:-1]))
    table = hm.sweep(STUDY, out=out, progress=False)
    assert_same_folders(out, program_folder)
    assert table["run"].nunique() == TOTAL


KILLED_SCRIPT = """
import json, sys, time
import household_model as hm
import household_model._sweep as sweep_module

made = sweep_module.run_outcome

def slow(text, run):  # each run takes a while, so the kill comes mid-sweep
    time.sleep(0.05)
    return made(text, run)

sweep_module.run_outcome = slow
hm.sweep(json.load(open(sys.argv[1])), out=sys.argv[2], progress=True)
"""


def stopped_session(tmp_path, how):
    """Starts a Python sweep of STUDY into tmp_path/out, sends `how` once
    sweep.json counts 12 runs done, and returns the process's standard error."""
    description = write_description(tmp_path, STUDY)
    script = tmp_path / "stopped.py"
    script.write_text(KILLED_SCRIPT)
    out = tmp_path / "out"
    process = subprocess.Popen([sys.executable, str(script), str(description), str(out)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and process.poll() is None:
            # sweep.json is replaced whole after each run's rows are written,
            # so once it counts 12 runs, the files hold at least 12.
            record = out / "sweep.json"
            if record.exists() and json.loads(record.read_bytes()).get("runs_done", 0) >= 12:
                break
            time.sleep(0.01)
        assert process.poll() is None, "the sweep ended before it could be stopped"
        process.send_signal(how)
        _, err = process.communicate(timeout=60)
    finally:
        process.kill()
        process.wait(timeout=30)
    assert process.returncode == -how, err
    return err


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGINT], ids=["killed", "ctrl-c"])
def test_a_stopped_python_session_is_resumed(tmp_path, program_folder, how):
    err = stopped_session(tmp_path, how)
    out = tmp_path / "out"
    record = json.loads(read_bytes(out, "sweep.json"))
    assert 12 <= record["runs_done"] < TOTAL
    if how == signal.SIGINT:
        # The session is recorded as ended, and the caller is told how far it got.
        assert record["sessions"][0]["finished"] is not None
        assert f"household_model.sweep: interrupted; {record['runs_done']} of {TOTAL} runs done in {out}; " \
               "call sweep() again with the same out= to go on" in err
        assert "KeyboardInterrupt" in err
    else:
        assert record["sessions"][0]["finished"] is None
    table = hm.sweep(STUDY, out=out, progress=False)
    sessions = assert_same_folders(out, program_folder)
    assert len(sessions) == 2 and sum(s["runs_done"] for s in sessions) == TOTAL
    assert table["run"].nunique() == TOTAL


# Point 2 asks for four billion households: allowed, but its model cannot be
# allocated, so its runs (3 and 4) fail and the others go on.
FAILING = {
    "steps": 5,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"init_households": 4000000000}, {"delta": 0.05}],
    "replicates": 2,
    "entropy_seed": 5,
}


def test_failed_runs_are_recorded_as_the_program_records_them(tmp_path):
    description = write_description(tmp_path, FAILING)
    done = subprocess.run([program("household-sweep"), str(description), "--out", str(tmp_path / "program"),
                           "--quiet"], capture_output=True, text=True, check=False)
    assert done.returncode == 1, done.stderr
    with pytest.warns(RuntimeWarning, match="sweep run 3 failed: out of memory"):
        table = hm.sweep(FAILING, out=tmp_path / "python", progress=False)
    assert_same_folders(tmp_path / "python", tmp_path / "program")
    assert table.attrs["failed_runs"] == {3: "out of memory (std::bad_alloc)", 4: "out of memory (std::bad_alloc)"}
    assert table[table["status"] == "failed"]["step"].tolist() == [0, 0]
    assert table.attrs["runs"]["status"].tolist() == ["ok", "ok", "failed", "failed", "ok", "ok"]


def test_another_sweep_in_the_folder_is_refused_and_kept(tmp_path):
    small = dict(STUDY, points=STUDY["points"][:2], replicates=1)
    hm.sweep(small, out=tmp_path / "out", progress=False)
    before = {name: read_bytes(tmp_path / "out", name) for name in ("series.csv", "runs.csv", "sweep.json")}
    with pytest.raises(OSError, match=r"holds a different sweep: steps \(5 there, 6 here\)"):
        hm.sweep(dict(small, steps=6), out=tmp_path / "out", progress=False)
    assert {name: read_bytes(tmp_path / "out", name) for name in before} == before


@pytest.mark.parametrize("kwargs, message", [
    ({"max_runs": 0}, r"max_runs must be a whole number >= 1, got 0"),
    ({"max_runs": 2.5}, r"max_runs must be a whole number >= 1, got 2\.5"),
    ({"max_runs": 3, "out": None}, r"max_runs and retry_failed apply to a sweep folder; give out=DIR"),
    ({"retry_failed": True, "out": None}, r"max_runs and retry_failed apply to a sweep folder"),
])
def test_bad_session_options_are_refused(tmp_path, kwargs, message):
    kwargs = {"out": tmp_path / "out", **kwargs}
    with pytest.raises(ValueError, match=message):
        hm.sweep(STUDY, progress=False, **kwargs)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("link, message", [
    ("nowhere", r"'[^']*dang' is a symbolic link to nothing \(a dangling link\)$"),
    ("dang", r"'[^']*dang' is a loop of symbolic links$"),
])
def test_an_out_folder_at_a_link_to_nothing_or_a_loop_is_refused(tmp_path, link, message):
    (tmp_path / "dang").symlink_to(tmp_path / link)
    with pytest.raises(hm.SweepFolderError, match=message):
        hm.sweep(STUDY, progress=False, out=tmp_path / "dang")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dang"]


@pytest.mark.parametrize("name, error, message", [
    ("out\0x", ValueError, r"holds a NUL character"),
    ("out\ud800", ValueError, r"holds a surrogate"),
    (b"out", TypeError, r"needs a text path, got bytes"),
])
def test_an_out_folder_no_file_name_can_be_is_refused_before_anything_is_made(tmp_path, name, error, message):
    # With a NUL the C library would end the name there and make the folder 'out'.
    path = os.path.join(os.fsencode(tmp_path), name) if isinstance(name, bytes) else os.path.join(tmp_path, name)
    with pytest.raises(error, match=message):
        hm.sweep(STUDY, progress=False, out=path)
    assert list(tmp_path.iterdir()) == []


def test_the_sweep_file_cannot_be_the_folders_record(tmp_path):
    (tmp_path / "out").mkdir()
    path = write_description(tmp_path / "out", STUDY).rename(tmp_path / "out" / "sweep.json")
    with pytest.raises(ValueError, match="is where the folder keeps its record"):
        hm.sweep(path, out=tmp_path / "out", progress=False)
    assert json.loads(path.read_text()) == STUDY


SHORT = dict(STUDY, points=STUDY["points"][:3], replicates=1)


@pytest.mark.parametrize("tqdm", [True, False], ids=["bar", "lines"])
def test_progress_goes_to_standard_error_unless_turned_off(tmp_path, capsys, monkeypatch, tqdm):
    if not tqdm:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    else:
        require_module("tqdm", "python3-tqdm")
    hm.sweep(SHORT, out=tmp_path / "a", progress=False)
    hm.sweep(SHORT, progress=False)
    assert capsys.readouterr() == ("", "")
    hm.sweep(SHORT, out=tmp_path / "b")
    printed = capsys.readouterr()
    assert printed.out == ""
    if tqdm:
        assert "sweep" in printed.err and "3/3" in printed.err
    else:
        assert [line.split(",")[0] for line in printed.err.splitlines()] == [
            "sweep: 1 of 3 runs done", "sweep: 2 of 3 runs done", "sweep: 3 of 3 runs done"]
