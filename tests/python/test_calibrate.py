"""calibrate(): the method of simulated moments recovers the parameters that
made the target moments, evaluates every candidate on the same seeds, keeps
its evaluations in a folder that a second call reads instead of running
again, gives the same search with an executor as without, and refuses bad
requests naming the problem."""

import concurrent.futures
import math
import os

import pytest

import household_model as hm
from conftest import require_module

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
    ({"method": "powell"}, "method must be one of differential_evolution, nelder-mead"),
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
    with pytest.raises(OSError, match=r"runs.csv' line 2: run 1 has entropy_seed="):
        hm.calibrate(**ask)
