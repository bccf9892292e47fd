"""calibrate(): the method of simulated moments recovers the parameters that
made the target moments, evaluates every candidate on the same seeds and
each only once, keeps its evaluations in a folder that a second call reads
instead of running again (and refuses one edited by hand), gives the same
search with an executor as without, and refuses bad requests naming the
problem; with the targets' covariance, its 95% intervals cover the truth
and its J-test accepts it in repeated calibrations on targets from seeds of
their own, it names a parameter the moments do not move, and the record it
writes remakes the same estimate.json, from Python and from household-sweep
--calibrate, without running a simulation again."""

import concurrent.futures
import json
import math
import os
import re
import subprocess

import pytest

import household_model as hm
from conftest import program, require_module

require_module("numpy", "python3-numpy")
pandas = require_module("pandas", "python3-pandas")
require_module("scipy", "python3-scipy")

BASE = {"init_households": 1000, "init_firms": 100, "num_typeA": 4}
TRUTH = {"theta": 0.1, "Psi_price": 0.5}
MOMENTS = ["Mean Price__sd", "supplier_switches_price__mean"]


def target_moments(base, steps, burn_in, replicates, seed):
    sweep = {"steps": steps, "base": {**base, **TRUTH}, "replicates": replicates, "entropy_seed": seed,
             "common_random_numbers": True, "series": ["Mean Price"], "measures": ["supplier_switches_price"]}
    table = hm.outcomes(hm.sweep(sweep, progress=False), burn_in=burn_in)
    return {moment: float(table[moment].mean()) for moment in MOMENTS}


def test_recovers_the_parameters_that_made_the_targets_and_resumes_from_its_folder(tmp_path):
    # theta moves the price level's drift (Mean Price__sd), Psi_price how often
    # households move to a cheaper supplier. The targets come from runs at
    # TRUTH on the seeds every candidate uses, so the objective is 0 there;
    # with runs this small the moments are still rough in the parameters, and
    # the search of 40 candidates is asked to land within 0.03 of theta and
    # 0.1 of Psi_price (ranges 0.28 and 0.7 wide).
    targets = target_moments(BASE, 48, 12, 2, 3)
    weights = {"Mean Price__sd": 1 / targets["Mean Price__sd"] ** 2,
               "supplier_switches_price__mean": 25 / targets["supplier_switches_price__mean"] ** 2}
    ask = dict(targets=targets, ranges={"theta": (0.02, 0.3), "Psi_price": (0.2, 0.9)}, base=BASE, steps=48,
               burn_in=12, replicates=2, weights=weights, method="nelder-mead", budget=40, seed=3,
               out=tmp_path / "calibration")
    result = hm.calibrate(**ask)
    assert abs(result.parameters["theta"] - 0.1) <= 0.03, result.parameters
    assert abs(result.parameters["Psi_price"] - 0.5) <= 0.1, result.parameters
    assert result.evaluations == len(result.path) == 40
    assert result.objective == result.path["objective"].min()
    assert list(result.moments.index) == MOMENTS
    assert list(result.moments.columns) == ["target", "simulated", "weight", "contribution"]
    assert result.moments["contribution"].sum() == pytest.approx(result.objective, rel=1e-12)
    assert result.moments["target"].to_dict() == targets
    assert not result.path["cached"].any()
    assert (tmp_path / "calibration" / "path.csv").exists()
    # Every evaluation is a finished sweep folder; calling again runs nothing new.
    again = hm.calibrate(**ask)
    assert again.path["cached"].all()
    assert again.parameters == result.parameters and again.objective == result.objective


def test_the_same_search_with_an_executor_as_without(tmp_path):
    small = {"init_households": 120, "init_firms": 15, "num_typeA": 4}
    targets = target_moments(small, 12, 2, 2, 9)
    ask = dict(targets=targets, ranges={"theta": (0.02, 0.3), "Psi_price": (0.1, 0.9)}, base=small, steps=12,
               burn_in=2, replicates=2, method="differential_evolution", budget=12, seed=9)
    alone = hm.calibrate(**ask, out=tmp_path / "alone")
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        pooled = hm.calibrate(**ask, out=tmp_path / "pooled", client=pool)
    assert alone.evaluations == pooled.evaluations == 12
    columns = ["evaluation", "theta", "Psi_price", "objective"]
    assert alone.path[columns].equals(pooled.path[columns])
    assert "budget of 12 evaluations" in alone.stopped
    # Candidates share their seeds: each candidate's runs have the same seeds as the targets' runs.
    runs = hm.sweep_plan({"steps": 12, "base": {**small, "theta": 0.2}, "replicates": 2, "entropy_seed": 9,
                          "common_random_numbers": True})
    truth = hm.sweep_plan({"steps": 12, "base": {**small, **TRUTH}, "replicates": 2, "entropy_seed": 9,
                           "common_random_numbers": True})
    assert list(runs["seed"]) == list(truth["seed"])


def test_on_a_dask_cluster_the_search_is_the_same(tmp_path):
    distributed = require_module("distributed", "python3-distributed")
    small = {"init_households": 60, "init_firms": 12, "num_typeA": 3}
    ask = dict(targets={"Mean Price__mean": 0.1, "Employment Rate__mean": 0.9}, ranges={"theta": (0.02, 0.3)},
               base=small, steps=8, burn_in=2, replicates=2, method="differential_evolution", budget=10, seed=4)
    alone = hm.calibrate(**ask, out=tmp_path / "alone")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        on_dask = hm.calibrate(**ask, out=tmp_path / "dask", client=client)
    columns = ["evaluation", "theta", "objective"]
    assert alone.path[columns].equals(on_dask.path[columns])
    assert alone.parameters == on_dask.parameters


@pytest.mark.parametrize("change, message", [
    ({"targets": {"Mean Price__median": 1.0}}, "the statistic must be one of mean, sd, acf1, min, max, final"),
    ({"targets": {"Mean Prices__mean": 1.0}}, "'Mean Prices' is neither an indicator nor a measure"),
    ({"targets": {"Mean Price": 1.0}}, "a moment is SERIES__STATISTIC"),
    ({"targets": {"Mean Price__mean": math.nan}}, "must be a finite number"),
    ({"weights": {"other__mean": 1.0}}, "weights: give one weight per target moment"),
    ({"method": "bfgs"}, "method must be one of differential_evolution, nelder-mead, powell"),
    ({"budget": 0}, "budget must be a whole number >= 1"),
    ({"ranges": {"theta": (0.0, 2.0)}}, "theta: the range (0.0, 2.0) leaves the parameter's limits"),
    ({"burn_in": 12}, "burn_in"),
], ids=["statistic", "series", "no statistic", "nan", "weights", "method", "budget", "range", "burn-in"])
def test_bad_requests_are_refused_before_anything_runs(tmp_path, change, message):
    ask = dict(targets={"Mean Price__mean": 0.1}, ranges={"theta": (0.02, 0.3)}, base={"init_households": 60},
               steps=12, burn_in=2, replicates=1, budget=5, seed=0, out=tmp_path / "calibration")
    ask.update(change)
    with pytest.raises(ValueError) as raised:
        hm.calibrate(**ask)
    assert message in str(raised.value)
    assert not (tmp_path / "calibration").exists()


def test_path_csv_names_each_folder_relative_to_the_calibration_folder(tmp_path, monkeypatch):
    small = {"init_households": 60, "init_firms": 12, "num_typeA": 3}
    targets = {"Employment Rate__mean": 0.9}
    monkeypatch.chdir(tmp_path)
    result = hm.calibrate(targets, {"theta": (0.02, 0.3)}, base=small, steps=6, burn_in=1, replicates=1,
                          method="nelder-mead", budget=2, seed=4, out="calibration")
    path = pandas.read_csv(tmp_path / "calibration" / "path.csv")
    assert len(path) == result.evaluations == 2
    for folder in path["folder"]:
        assert folder.startswith("evaluations" + os.sep) and not os.path.isabs(folder), folder
        assert (tmp_path / "calibration" / folder / "outcomes.csv").is_file()



def test_an_edited_cached_evaluation_is_refused_not_reused(tmp_path):
    small = {"init_households": 60, "init_firms": 12, "num_typeA": 3}
    ask = dict(targets={"Employment Rate__mean": 0.9}, ranges={"theta": (0.02, 0.3)}, base=small, steps=6,
               burn_in=1, replicates=1, method="nelder-mead", budget=1, seed=4, out=tmp_path / "calibration")
    first = hm.calibrate(**ask)
    runs = tmp_path / "calibration" / first.path["folder"][0] / "runs.csv"
    header, row, *rest = runs.read_text().splitlines(keepends=True)
    fields = row.split(",")
    fields[22] = str(int(fields[22]) + 1)  # the run's entropy seed
    runs.write_text(header + ",".join(fields) + "".join(rest))
    with pytest.raises(ValueError, match="no longer holds the runs its moments.json records"):
        hm.calibrate(**ask)
# The Monte Carlo check of the inference: 300 households, 48 months; the
# targets are the means of 20 runs at TRUTH on seeds apart from the search's
# (as data would be), three moments for two parameters (one
# over-identifying restriction).
MC_BASE = {"init_households": 300, "init_firms": 30, "num_typeA": 4}
MC_MOMENTS = ["Mean Price__sd", "supplier_switches_price__mean", "Mean Price__mean"]
MC_RANGES = {"theta": (0.02, 0.3), "Psi_price": (0.2, 0.9)}


def test_the_intervals_cover_the_truth_and_the_j_test_accepts_it_in_repeated_calibrations(tmp_path):
    covered = accepted = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for repetition in range(10):
            result = hm.calibrate(MC_MOMENTS, MC_RANGES, base=MC_BASE, steps=48, burn_in=12, replicates=8,
                                  method="nelder-mead", budget=30, seed=10 + repetition, client=pool,
                                  target_run={"parameters": TRUTH, "replicates": 20, "seed": 1000 + repetition},
                                  out=tmp_path / str(repetition))
            covered += all(result.intervals[n][0] <= TRUTH[n] <= result.intervals[n][1] for n in TRUTH)
            accepted += result.j_p_value > 0.05
            assert result.j_df == 1
            assert result.identification["rank"] == 2 and not result.identification["weak"]
            assert all(result.standard_errors[n] > 0 for n in TRUTH)
    assert covered >= 8
    assert accepted >= 8


SMALL = {"init_households": 80, "init_firms": 12, "num_typeA": 3}


def small_request(out, **change):
    ask = dict(targets={"Mean Price__sd": 0.0002, "supplier_switches_price__mean": 12.0, "Mean Price__mean": 0.1},
               ranges={"theta": (0.02, 0.3), "Psi_price": (0.2, 0.9)}, base=SMALL, steps=16, burn_in=4,
               replicates=3, method="nelder-mead", budget=8, seed=5, covariance_replicates=12,
               target_covariance=[[1e-8, 0, 0], [0, 4.0, 0], [0, 0, 1e-5]], out=out)
    ask.update(change)
    return ask


def runs_files(folder):
    return {path: path.stat().st_mtime_ns for path in folder.rglob("runs.csv")}


def test_a_calibration_remade_from_its_record_gives_the_same_estimate_without_running_anything(tmp_path):
    first = hm.calibrate(**small_request(tmp_path / "first"))
    estimate = (tmp_path / "first" / "estimate.json").read_bytes()
    record = json.loads((tmp_path / "first" / "calibration.json").read_text())
    assert record["targets"]["source"].startswith("data: the covariance of the targets")
    assert record["method"] == "nelder-mead" and record["seed"] == 5 and record["covariance_seed"] == 6
    assert set(json.loads(estimate)) >= {"parameters", "standard_errors", "intervals", "J", "identification",
                                         "jacobian", "moment_covariance", "path"}
    # Every candidate once: no point of the path is evaluated twice.
    points = list(zip(first.path["theta"], first.path["Psi_price"]))
    assert len(points) == len(set(points))
    assert (first.path["step"] != "jacobian").sum() <= 2 * 8
    before = runs_files(tmp_path / "first")
    again = hm.calibrate(record=tmp_path / "first" / "calibration.json", out=tmp_path / "first")
    assert runs_files(tmp_path / "first") == before
    assert again.path["cached"].all()
    assert (tmp_path / "first" / "estimate.json").read_bytes() == estimate
    # From the record alone, in a new folder: the same estimate, made again.
    hm.calibrate(record=record, out=tmp_path / "fresh")
    assert (tmp_path / "fresh" / "estimate.json").read_bytes() == estimate
    # The program runs the same record the same way.
    done = subprocess.run([program("household-sweep"), "--calibrate", str(tmp_path / "first" / "calibration.json"),
                           "--out", str(tmp_path / "cli")], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert "household-sweep: estimate: theta=" in done.stderr
    assert (tmp_path / "cli" / "estimate.json").read_bytes() == estimate


def test_an_evaluation_edited_by_hand_is_refused_not_read(tmp_path):
    ask = small_request(tmp_path / "c", budget=3, target_covariance=None, covariance_replicates=None)
    hm.calibrate(**ask)
    series = next((tmp_path / "c" / "evaluations").rglob("series.csv"))
    lines = series.read_text().splitlines()
    lines[1] = lines[1][:-1] + ("1" if lines[1][-1] != "1" else "2")
    series.write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError, match="no longer holds the runs its moments.json records"):
        hm.calibrate(**ask)


def test_a_parameter_the_moments_do_not_move_is_named(tmp_path):
    # No rule reads alpha: the moments cannot identify it.
    ask = small_request(tmp_path / "c", ranges={"theta": (0.02, 0.3), "alpha": (0.5, 0.95)}, budget=4)
    with pytest.warns(RuntimeWarning, match="the moments do not identify the parameters: the Jacobian has rank 1"):
        result = hm.calibrate(**ask)
    assert result.identification["weak"] == ["alpha"]
    assert result.identification["moves"]["alpha"] == 0
    assert any("barely move alpha" in note for note in result.warnings)


@pytest.mark.parametrize("change, error, message", [
    ({"target_run": {"parameters": TRUTH, "replicates": 5, "seed": 5}, "target_covariance": None,
      "targets": ["Mean Price__sd"]}, ValueError, "target_run.seed: the target run's seeds must be apart"),
    ({"target_run": {"parameters": TRUTH, "replicates": 5, "seed": 9}}, ValueError,
     "with target_run the targets are made by its runs"),
    ({"target_covariance": [[1.0, 0.0], [0.0, 1.0]]}, ValueError, "give a symmetric 3 x 3 matrix"),
    ({"target_covariance": [[1.0, 2, 0], [2, 1.0, 0], [0, 0, 1]]}, ValueError, "has a negative eigenvalue"),
    ({"covariance_seed": 5}, ValueError, "covariance_seed: the covariance runs' seeds must be apart"),
    ({"step": 0.5}, ValueError, "step must be a share of the ranges' widths"),
    ({"record": {"version": "x"}}, TypeError, "give the record or the arguments, not both"),
    ({"record": {"version": "x"}, "targets": None, "ranges": None, "base": None, "steps": None, "burn_in": None,
      "replicates": None, "target_covariance": None, "covariance_replicates": None}, TypeError,
     "(got record= and method=)"),
], ids=["target seeds", "target values", "covariance shape", "not a covariance", "covariance seed", "step",
        "record and arguments", "record and a method"])
def test_bad_inference_requests_are_refused_before_anything_runs(tmp_path, change, error, message):
    with pytest.raises(error, match=re.escape(message)):
        hm.calibrate(**small_request(tmp_path / "c", **change))
    assert not (tmp_path / "c").exists()


def test_a_record_edited_out_of_shape_is_refused(tmp_path):
    with pytest.raises(ValueError, match=re.escape("record: unknown field extra")):
        hm.calibrate(record={"extra": 1, **{f: None for f in ("version", "targets", "weights", "ranges", "base",
                                                             "steps", "burn_in", "replicates", "method", "budget",
                                                             "seed", "covariance_replicates", "covariance_seed",
                                                             "step")}}, out=tmp_path / "c")
    (tmp_path / "bad.json").write_text("{")
    done = subprocess.run([program("household-sweep"), "--calibrate", str(tmp_path / "bad.json"), "--out",
                           str(tmp_path / "cli")], capture_output=True, text=True, check=False)
    assert done.returncode == 2
    assert "is not JSON" in done.stderr
