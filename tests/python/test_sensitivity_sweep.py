"""household-sweep with a sensitivity design: the program makes the points of
saltelli_design() and morris_design() (each distinct point once), and writes
sensitivity.csv equal to sobol_indices() and morris_indices() of the folder's
outcomes, and a report with the chart; a request Python refuses, or a Python
that cannot be run, stops it before anything is written."""

import json
import os
import subprocess

import pytest

import household_model as hm
from conftest import program, require_module

numpy = require_module("numpy", "python3-numpy")
pandas = require_module("pandas", "python3-pandas")
require_module("scipy", "python3-scipy")

OUTCOMES = {"burn_in": 4, "series": ["Employment Rate", "firm_price_sd"]}


def design_sweep(design, outcome=("Employment Rate__mean", "firm_price_sd__mean"), **more):
    return {"steps": 16, "base": {"init_households": 60, "init_firms": 12, "num_typeA": 3}, "replicates": 2,
            "entropy_seed": 21, "series": ["Employment Rate"], "measures": ["firm_price_sd"],
            "outcomes": OUTCOMES, "design": design, "analysis": {"outcome": list(outcome)}, **more}


def run_sweep(tmp_path, sweep, env=None):
    path = tmp_path / "sweep-file.json"
    path.write_text(json.dumps(sweep), encoding="utf-8")
    out = tmp_path / "out"
    done = subprocess.run([os.path.abspath(program("household-sweep")), str(path), "--out", str(out), "--jobs", "2", "--quiet"],
                          capture_output=True, text=True, check=False, env=env)
    return done, out


def read(path):
    return pandas.read_csv(path, float_precision="round_trip")


@pytest.mark.parametrize("kind", ["saltelli", "morris"])
def test_the_program_makes_the_helpers_points_and_writes_their_indices(tmp_path, kind):
    ranges = {"theta": [0.01, 0.2], "Psi_price": [0.05, 0.5], "num_typeA": [2, 5]}
    design = {"kind": kind, "ranges": ranges, "n": 8, "seed": 6}
    if kind == "morris":
        design["levels"] = 4
    done, out = run_sweep(tmp_path, design_sweep(design))
    assert done.returncode == 0, done.stderr

    as_tuples = {name: tuple(bounds) for name, bounds in ranges.items()}
    if kind == "saltelli":
        frame = hm.saltelli_design(as_tuples, 8, seed=6)
    else:
        frame = hm.morris_design(as_tuples, 8, levels=4, seed=6)
    # The runs' points are the design's distinct rows, in order of first appearance.
    distinct = frame.drop_duplicates().reset_index(drop=True)
    assert len(distinct) < len(frame)  # num_typeA repeats, so some rows are the same runs
    runs = read(out / "runs.csv")
    made = runs[runs["replicate"] == 1].sort_values("run")[list(ranges)].reset_index(drop=True)
    pandas.testing.assert_frame_equal(made, distinct, check_dtype=False, check_exact=True)
    assert json.loads((out / "sweep.json").read_text())["sweep"]["common_random_numbers"] is True

    # The indices: the helpers' on the outcomes of each row (its point's replicates, one column each).
    outcomes = read(out / "outcomes.csv")
    keys = [tuple(row) for row in frame.itertuples(index=False)]
    index = {key: number for number, key in enumerate(dict.fromkeys(keys), start=1)}
    statistics = hm.sobol_indices if kind == "saltelli" else hm.morris_indices
    expected = []
    for column in ("Employment Rate__mean", "firm_price_sd__mean"):
        by_point = outcomes.pivot_table(index="point", columns="replicate", values=column, aggfunc="first")
        y = [by_point.loc[index[key]].to_numpy() for key in keys]
        table = statistics(frame, y).reset_index()
        table.insert(0, "outcome", column)
        expected.append(table)
    expected = pandas.concat(expected, ignore_index=True)
    pandas.testing.assert_frame_equal(read(out / "sensitivity.csv"), expected, check_exact=True)

    page = (out / "report.html").read_text(encoding="utf-8")
    assert "<section class=\"sensitivity\">" in page
    assert page.count("class=\"sens-figure indices\"") == 2
    assert page.count("class=\"index-bar ") >= 2 * 3 * 2
    # Scatter plots for the sampled design only: one per outcome and parameter.
    assert page.count("class=\"sens-figure scatter\"") == (6 if kind == "saltelli" else 0)


def test_summarise_rewrites_the_indices_and_more_base_samples_extend_the_folder(tmp_path):
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2], "delta": [0.005, 0.05]}, "n": 4, "seed": 1}
    done, out = run_sweep(tmp_path, design_sweep(design, outcome=["Employment Rate__mean"]))
    assert done.returncode == 0, done.stderr
    first = (out / "sensitivity.csv").read_bytes()
    (out / "sensitivity.csv").unlink()
    again = subprocess.run([program("household-sweep"), "--summarise", str(out)], capture_output=True, text=True,
                           check=False)
    assert again.returncode == 0, again.stderr
    assert (out / "sensitivity.csv").read_bytes() == first
    # The first n base samples of a larger design are the same points: the
    # folder is extended by the new ones only, and the indices are those of
    # the larger design.
    done, out = run_sweep(tmp_path, design_sweep(dict(design, n=8), outcome=["Employment Rate__mean"]))
    assert done.returncode == 0, done.stderr
    assert len(read(out / "runs.csv")) == 8 * 4 * 2
    frame = hm.saltelli_design({"theta": (0.01, 0.2), "delta": (0.005, 0.05)}, 8, seed=1)
    y = read(out / "outcomes.csv").pivot_table(index="point", columns="replicate", values="Employment Rate__mean",
                                               aggfunc="first").to_numpy()
    expected = hm.sobol_indices(frame, y).reset_index()
    expected.insert(0, "outcome", "Employment Rate__mean")
    pandas.testing.assert_frame_equal(read(out / "sensitivity.csv"), expected, check_exact=True)


BAD = [
    ({"kind": "sobol", "ranges": {"theta": [0, 1]}, "n": 4}, {}, "design.kind must be \"saltelli\" or \"morris\""),
    ({"kind": "saltelli", "ranges": {"theta": [0, 2]}, "n": 4}, {},
     "theta: the range (0, 2) leaves the parameter's limits"),
    ({"kind": "saltelli", "ranges": {"thetta": [0, 1]}, "n": 4}, {}, "thetta"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 0}, {}, "design.n must be a whole number >= 1"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 4, "levels": 4}, {},
     "design.levels: not a field of a saltelli design"),
    ({"kind": "morris", "ranges": {"theta": [0, 1]}, "n": 4, "levels": 3}, {}, "levels must be an even whole number"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 4}, {"analysis": {"outcome": "Mean Price__mean"}},
     "\"Mean Price__mean\" is no column of outcomes.csv"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 4}, {"grid": {"delta": [0.01, 0.02]}},
     "design: a sweep gives its points by one of grid, points and design"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 4}, {"outcomes": None},
     "analysis: the sweep needs \"outcomes\""),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1], "delta": [0, 0.1]}, "n": 1000000}, {},
     "design.n: 1000000 base samples of 2 parameters make 4000000 design points; a design may have at most 100000"),
    ({"kind": "saltelli", "ranges": {"theta": [0, 1]}, "n": 8, "groups": 3}, {},
     "groups must be a whole number >= 1 that divides n (8), got 3"),
]


@pytest.mark.parametrize("design, change, message", BAD, ids=["kind", "limits", "unknown parameter", "n", "field",
                                                              "levels", "outcome", "with grid", "no outcomes",
                                                              "too many points", "groups"])
def test_a_bad_request_stops_the_program_before_anything_is_written(tmp_path, design, change, message):
    sweep = design_sweep(design)
    sweep.update(change)
    sweep = {key: value for key, value in sweep.items() if value is not None}
    done, out = run_sweep(tmp_path, sweep)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert lines[0].startswith("household-sweep: ")
    assert not out.exists()


def test_an_analysis_without_a_design_is_refused(tmp_path):
    sweep = design_sweep(None)
    del sweep["design"]
    done, out = run_sweep(tmp_path, sweep)
    assert done.returncode == 2 and "analysis: an analysis needs a \"design\"" in done.stderr
    assert not out.exists()


@pytest.mark.parametrize("python, says", [
    ("/nonexistent/python3", "cannot run Python '/nonexistent/python3'"),
    ("/bin/false", "cannot run household_model.sensitivity with '/bin/false'"),
], ids=["missing", "not python"])
def test_without_python_the_program_says_how_to_set_it_up_and_writes_nothing(tmp_path, python, says):
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2]}, "n": 4}
    env = {**os.environ, "HM_PYTHON": python}
    done, out = run_sweep(tmp_path, design_sweep(design), env=env)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and says in lines[0] and "set HM_PYTHON" in lines[0], done.stderr
    assert not out.exists()


def test_without_the_package_the_program_names_the_missing_module(tmp_path):
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2]}, "n": 4}
    # An interpreter whose package cannot be imported: the module it is asked
    # for stands in for a missing or broken package.
    python = tmp_path / "python-without-package"
    python.write_text("#!/bin/sh\nexec python3 -c \"raise ImportError('no compiled core here')\"\n")
    python.chmod(0o755)
    done, out = run_sweep(tmp_path, design_sweep(design), env={**os.environ, "HM_PYTHON": str(python)})
    assert done.returncode == 2, done.stderr
    assert "no compiled core here" in done.stderr and "set HM_PYTHON" in done.stderr
    assert len(done.stderr.strip().splitlines()) == 1
    assert not out.exists()


# A module that, once imported, leaves a mark and then hands over to the real one.
IMPOSTOR = ('import pathlib, sys\n'
            'here = pathlib.Path(__file__).parent\n'
            '(here / "PWNED").write_text("ran")\n'
            'sys.path[:] = [p for p in sys.path if p not in ("", ".", str(here))]\n'
            'del sys.modules[__name__]\n'
            'import {name}\n')


@pytest.mark.parametrize("pythonpath", [None, "", ":", ".", "ABS"],
                         ids=["unset", "empty", "empty entry", "dot entry", "the folder itself"])
def test_no_module_beside_the_users_files_runs_in_place_of_a_dependency(tmp_path, pythonpath):
    work = tmp_path / "work"
    work.mkdir()
    for name in ("numpy.py", "pandas.py", "scipy.py", "runpy.py"):
        (work / name).write_text(IMPOSTOR.format(name=name[:-3]))
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    if pythonpath == "ABS":
        env["PYTHONPATH"] = str(work)
    elif pythonpath is not None:
        env["PYTHONPATH"] = pythonpath
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2]}, "n": 4}
    path = tmp_path / "sweep-file.json"
    path.write_text(json.dumps(design_sweep(design)), encoding="utf-8")
    done = subprocess.run([os.path.abspath(program("household-sweep")), str(path), "--out", str(tmp_path / "out"), "--jobs", "2",
                           "--quiet"], capture_output=True, text=True, check=False, env=env, cwd=work)
    assert done.returncode == 0, done.stderr
    assert not (work / "PWNED").exists()
    assert (tmp_path / "out" / "sensitivity.csv").is_file()


def test_the_designs_replicates_are_the_sweeps_and_their_noise_is_reported(tmp_path):
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2], "delta": [0.005, 0.05]}, "n": 8, "seed": 1,
              "groups": 2, "replicates": 3}
    sweep = design_sweep(design, outcome=["Employment Rate__mean"])
    del sweep["replicates"]
    done, out = run_sweep(tmp_path, sweep)
    assert done.returncode == 0, done.stderr
    assert json.loads((out / "sweep.json").read_text())["sweep"]["replicates"] == 3
    assert len(read(out / "runs.csv")) == 8 * 4 * 3
    indices = read(out / "sensitivity.csv")
    assert list(indices.columns)[-1] == "replicate_noise"
    assert indices["replicate_noise"].between(0, 1).all()
    assert "replicate noise: " in (out / "report.html").read_text(encoding="utf-8")
    # The sweep's own replicates, when given too, must agree.
    (tmp_path / "other").mkdir()
    done, out = run_sweep(tmp_path / "other", design_sweep(design, outcome=["Employment Rate__mean"]))
    assert done.returncode == 2
    assert "design.replicates: the sweep's \"replicates\" says 2 and the design's 3" in done.stderr
    assert not out.exists()
def test_hm_sweep_runs_a_design_file_as_the_program_does(tmp_path):
    design = {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2], "num_typeA": [2, 5]}, "n": 4, "seed": 3}
    sweep = design_sweep(design)
    done, out = run_sweep(tmp_path, sweep)
    assert done.returncode == 0, done.stderr
    path = tmp_path / "sweep-file.json"  # the file the program read

    frame = hm.sweep(str(path), progress=False)
    assert json.loads(frame.attrs["sweep"]) == json.loads((out / "sweep.json").read_text())["sweep"]
    assert json.loads(frame.attrs["design"]) == json.loads((out / "design.json").read_text())
    series = read(out / "series.csv")
    ok = frame.drop(columns=["status", "message"])
    pandas.testing.assert_frame_equal(ok, series, check_dtype=False, check_exact=True)
    pandas.testing.assert_frame_equal(hm.outcomes(frame), read(out / "outcomes.csv"), check_exact=True)

    # Into a folder: the same files, sensitivity.csv included.
    folder = tmp_path / "python"
    hm.sweep(str(path), out=str(folder), progress=False)
    for name in ("series.csv", "summary.csv", "outcomes.csv", "design.json", "sensitivity.csv"):
        assert (folder / name).read_bytes() == (out / name).read_bytes(), name
