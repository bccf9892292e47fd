"""Sensitivity designs and indices: Sobol' indices of functions whose indices
are known (Ishigami, Sobol's G) inside their intervals, intervals of a
design in groups as wide as the estimates' spread over seeds, replicates'
noise share, designs out of order refused, the Saltelli design's layout,
elementary effects that equal the coefficients of a linear function (also
scaled by the ranges) and show an interaction, the model's own indices, and
clear errors."""

import concurrent.futures
import math
import re

import pytest

import household_model as hm
from conftest import require_module

numpy = require_module("numpy", "python3-numpy")
pandas = require_module("pandas", "python3-pandas")
require_module("scipy", "python3-scipy")

PI = math.pi
ISHIGAMI_RANGES = {"x1": (-PI, PI), "x2": (-PI, PI), "x3": (-PI, PI)}


def ishigami(frame, a=7.0, b=0.1):
    x = frame.to_numpy()
    return numpy.sin(x[:, 0]) + a * numpy.sin(x[:, 1]) ** 2 + b * x[:, 2] ** 4 * numpy.sin(x[:, 0])


G_COEFFICIENTS = numpy.array([0.0, 1.0, 4.5, 9.0, 99.0, 99.0])


def g_function(frame):
    x = frame.to_numpy()
    return numpy.prod((numpy.abs(4.0 * x - 2.0) + G_COEFFICIENTS) / (1.0 + G_COEFFICIENTS), axis=1)


def g_indices():
    # Sobol' (1993): V_i = 1 / (3 (1 + a_i)^2), V = prod(1 + V_i) - 1.
    partial = 1.0 / (3.0 * (1.0 + G_COEFFICIENTS) ** 2)
    total_variance = numpy.prod(1.0 + partial) - 1.0
    first = partial / total_variance
    total = partial * numpy.prod(1.0 + partial) / (1.0 + partial) / total_variance
    return first, total


@pytest.mark.parametrize("case", ["ishigami", "g"])
def test_sobol_indices_of_known_functions_lie_within_their_intervals(case):
    if case == "ishigami":
        design = hm.saltelli_design(ISHIGAMI_RANGES, n=4096, seed=1)
        y = ishigami(design)
        first, total = [0.3139, 0.4424, 0.0], [0.5576, 0.4424, 0.2437]
    else:
        design = hm.saltelli_design({f"x{i + 1}": (0.0, 1.0) for i in range(6)}, n=2048, seed=2)
        y = g_function(design)
        first, total = g_indices()
    indices = hm.sobol_indices(design, y)
    assert list(indices.columns) == ["S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high"]
    assert list(indices.index) == list(design.columns) and indices.index.name == "parameter"
    for name, s1, st in zip(indices.index, first, total):
        row = indices.loc[name]
        assert row.S1_low <= s1 <= row.S1_high, (name, s1, row.to_dict())
        assert row.ST_low <= st <= row.ST_high, (name, st, row.to_dict())
        assert row.S1_low <= row.S1 <= row.S1_high and row.ST_low <= row.ST <= row.ST_high
    # The estimates themselves are close, and the intervals narrow enough to tell the parameters apart.
    assert numpy.allclose(indices["S1"], first, atol=0.03) and numpy.allclose(indices["ST"], total, atol=0.03)
    assert (indices["ST_high"] - indices["ST_low"]).max() < 0.2


def test_saltelli_design_layout_whole_values_and_seed():
    ranges = {"theta": (0.0, 0.5), "num_typeA": (2, 8), "z": (-1.0, 1.0)}
    design = hm.saltelli_design(ranges, n=16, seed=5)
    d = 3
    assert list(design.columns) == list(ranges) and len(design) == 16 * (d + 2)
    assert str(design["num_typeA"].dtype) == "int64" and str(design["theta"].dtype) == "float64"
    assert design.equals(hm.saltelli_design(ranges, n=16, seed=5))
    assert not design.equals(hm.saltelli_design(ranges, n=16, seed=6))
    assert design.attrs["design"] == {"kind": "saltelli", "n": 16, "seed": 5,
                                      "ranges": {"theta": [0.0, 0.5], "num_typeA": [2, 8], "z": [-1.0, 1.0]}}
    blocks = design.to_numpy().reshape(16, d + 2, d)
    a, b = blocks[:, 0], blocks[:, d + 1]
    for i in range(d):
        # AB_i is A with column i taken from B.
        expected = a.copy()
        expected[:, i] = b[:, i]
        assert numpy.array_equal(blocks[:, 1 + i], expected)
    assert design["num_typeA"].between(2, 8).all() and design["theta"].between(0.0, 0.5).all()
    assert set(design["num_typeA"]) == set(range(2, 9))


@pytest.mark.parametrize("call, message", [
    (lambda: hm.saltelli_design({"theta": (0.0, 2.0)}, n=8), "theta: the range (0.0, 2.0) leaves the parameter's limits"),
    (lambda: hm.saltelli_design({"x": (1.0, 1.0)}, n=8), "x: low must be below high"),
    (lambda: hm.saltelli_design({"seed": (1, 5)}, n=8), "seed: every run's seed is derived"),
    (lambda: hm.saltelli_design({}, n=8), "name at least one parameter"),
    (lambda: hm.saltelli_design({"x": (0, 1)}, n=0), "n must be a whole number of points >= 1"),
    (lambda: hm.morris_design({"x": (0, 1)}, 4, levels=3), "levels must be an even whole number >= 2"),
    (lambda: hm.morris_design({"num_typeA": (2, 3)}, 4, levels=4), "num_typeA: the range (2, 3) holds 2 whole"),
    (lambda: hm.sobol_indices(hm.saltelli_design({"x": (0, 1)}, n=4, seed=1), [1.0] * 11), "y has 11 values"),
    (lambda: hm.sobol_indices(hm.saltelli_design({"x": (0, 1)}, n=4, seed=1), [math.nan] + [1.0] * 11),
     "y[0] is nan"),
    (lambda: hm.sobol_indices(hm.saltelli_design({"x": (0, 1)}, n=4, seed=1), list(range(12)), confidence=1.0),
     "confidence must be a number between 0 and 1"),
    (lambda: hm.morris_indices(pandas.DataFrame({"x": [0.0, 1.0, 1.0], "y": [0.0, 1.0, 0.0]}), [1.0, 2.0, 3.0]),
     "rows 0 and 1 of the design differ in 2 parameters"),
], ids=["outside limits", "empty range", "seed", "no ranges", "no points", "odd levels", "narrow whole",
        "short y", "nan y", "confidence", "not a morris design"])
def test_bad_requests_are_refused_naming_the_problem(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert message in str(raised.value)


def test_an_outcome_that_does_not_vary_has_undefined_indices_and_a_warning():
    design = hm.saltelli_design({"x": (0, 1), "y": (0, 1)}, n=4, seed=1)
    with pytest.warns(RuntimeWarning, match="the outcome is the same at every point of A and B"):
        indices = hm.sobol_indices(design, [0.5] * len(design))
    assert list(indices.index) == ["x", "y"] and indices.isna().all().all()


MORRIS_RANGES = {"x": (0.0, 2.0), "y": (0.0, 10.0), "w": (-1.0, 1.0), "typeA": (2, 9)}


def test_morris_design_moves_one_parameter_per_step_on_the_grid():
    design = hm.morris_design(MORRIS_RANGES, trajectories=30, levels=4, seed=8)
    assert design.equals(hm.morris_design(MORRIS_RANGES, trajectories=30, levels=4, seed=8))
    d = len(MORRIS_RANGES)
    points = design.to_numpy().reshape(30, d + 1, d)
    for trajectory in points:
        moved = [int(numpy.flatnonzero(numpy.diff(trajectory[s - 1:s + 1], axis=0)[0])[0]) for s in range(1, d + 1)]
        assert sorted(moved) == list(range(d))  # each parameter once
    # Reals on the four levels of their range; each step is two levels (2/3 of the range).
    for column, (low, high) in [(0, (0.0, 2.0)), (1, (0.0, 10.0))]:
        levels = numpy.round((points[:, :, column] - low) / (high - low) * 3, 9)
        assert set(levels.ravel()) == {0.0, 1.0, 2.0, 3.0}


def test_morris_effects_of_a_linear_function_are_its_coefficients_in_the_parameters_units():
    design = hm.morris_design(MORRIS_RANGES, trajectories=12, levels=4, seed=3)
    x = design.to_numpy(dtype=float)
    coefficients = numpy.array([3.0, -0.5, 0.0, 2.0])
    indices = hm.morris_indices(design, x @ coefficients + 1.0)
    assert list(indices.columns) == ["mu", "mu_star", "mu_star_low", "mu_star_high", "sigma", "mu_star_scaled",
                                     "mu_star_scaled_low", "mu_star_scaled_high", "sigma_scaled"]
    assert numpy.allclose(indices["mu"], coefficients, rtol=1e-12, atol=1e-12)
    # Scaled by the ranges (2, 10, 2 and 7 wide): the outcome's change over each whole range.
    assert numpy.allclose(indices["mu_star_scaled"], numpy.abs(coefficients) * [2.0, 10.0, 2.0, 7.0], rtol=1e-12)
    without_attrs = design.copy()
    without_attrs.attrs = {}
    assert numpy.allclose(hm.morris_indices(without_attrs, x @ coefficients)["mu_star_scaled"],
                          indices["mu_star_scaled"], rtol=1e-12)
    assert numpy.allclose(indices["mu_star"], numpy.abs(coefficients), rtol=1e-12, atol=1e-12)
    assert numpy.allclose(indices["sigma"], 0.0, atol=1e-12)
    assert numpy.allclose(indices["mu_star_low"], indices["mu_star_high"], atol=1e-12)


def test_morris_effects_show_an_interaction_in_sigma():
    design = hm.morris_design(MORRIS_RANGES, trajectories=40, levels=4, seed=4)
    x = design.to_numpy(dtype=float)
    # x * w: the effect of x is w, that of w is x; y acts alone.
    indices = hm.morris_indices(design, x[:, 0] * x[:, 2] + 0.5 * x[:, 1])
    assert indices.loc["y", "mu_star"] == pytest.approx(0.5) and indices.loc["y", "sigma"] == pytest.approx(0.0)
    assert indices.loc["typeA", "mu_star"] == 0.0
    for name in ("x", "w"):
        assert indices.loc[name, "sigma"] > 0.3
        assert indices.loc[name, "mu_star_low"] <= indices.loc[name, "mu_star"] <= indices.loc[name, "mu_star_high"]
        assert indices.loc[name, "mu_star_low"] > 0.0
    # The effect of w is x, whose mean over the levels is 1; that of x is w, mean 0.
    assert abs(indices.loc["w", "mu"] - 1.0) < 0.3 and abs(indices.loc["x", "mu"]) < 0.3


def test_model_indices_have_total_at_least_first_order_within_noise():
    ranges = {"theta": (0.01, 0.2), "Psi_price": (0.05, 0.5), "delta": (0.005, 0.05)}
    design = hm.saltelli_design(ranges, n=64, seed=11)
    sweep = {"steps": 40, "base": {"init_households": 300, "init_firms": 30, "num_typeA": 4},
             "points": design.to_dict("records"), "replicates": 1, "entropy_seed": 5,
             "common_random_numbers": True, "series": ["Employment Rate"]}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        frame = hm.sweep(sweep, pool, progress=False)
    outcomes = hm.outcomes(frame, burn_in=10, series=["Employment Rate"])
    assert len(outcomes) == len(design) == 320
    indices = hm.sobol_indices(design, outcomes["Employment Rate__mean"])
    assert indices.notna().all().all()
    assert (indices["ST_high"] >= indices["S1_low"]).all(), indices
    assert (indices["ST"] >= indices["S1"] - (indices["S1_high"] - indices["S1_low"])).all(), indices
    assert (indices["ST_low"] > 0.0).any(), indices  # at least one parameter moves employment


def test_intervals_of_a_design_in_groups_match_the_spread_of_the_estimates_over_seeds():
    # Ishigami, 20 seeds: the mean interval width of each index is within 1.5
    # times the spread of its estimates (2 x 1.96 sd over the seeds).
    estimates, widths = [], []
    for seed in range(20):
        design = hm.saltelli_design(ISHIGAMI_RANGES, n=1024, seed=seed, groups=8)
        indices = hm.sobol_indices(design, ishigami(design))
        estimates.append(indices[["S1", "ST"]].to_numpy())
        widths.append((indices[["S1_high", "ST_high"]].to_numpy() - indices[["S1_low", "ST_low"]].to_numpy()))
    spread = 2 * 1.96 * numpy.std(estimates, axis=0, ddof=1)
    ratio = numpy.mean(widths, axis=0) / spread
    assert (ratio <= 1.5).all() and (ratio >= 1 / 1.5).all(), ratio
    # The estimates still find the known indices.
    assert numpy.allclose(numpy.mean(estimates, axis=0), [[0.3139, 0.5576], [0.4424, 0.4424], [0.0, 0.2437]],
                          atol=0.02)
    with pytest.raises(ValueError, match="groups must be a whole number >= 1 that divides n"):
        hm.saltelli_design(ISHIGAMI_RANGES, n=1024, groups=3)


def test_replicates_give_the_noise_share_and_widen_the_intervals():
    design = hm.saltelli_design(ISHIGAMI_RANGES, n=256, seed=4, groups=8)
    clean = ishigami(design)
    noise = numpy.random.default_rng(9).normal(0.0, 2.0, size=(len(design), 4))
    runs = clean[:, None] + noise
    indices = hm.sobol_indices(design, runs)
    assert list(indices.columns) == ["S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high", "replicate_noise"]
    # The noise of a mean of 4: variance 4 / 4 = 1, beside the function's 13.8.
    share = indices["replicate_noise"].iloc[0]
    assert (indices["replicate_noise"] == share).all()
    assert 1.0 / 14.8 * 0.8 <= share <= 1.0 / 14.8 * 1.2
    alone = hm.sobol_indices(design, runs.mean(axis=1))
    assert "replicate_noise" not in alone.columns
    assert ((indices["ST_high"] - indices["ST_low"]) > (alone["ST_high"] - alone["ST_low"])).all()
    assert numpy.allclose(indices[["S1", "ST"]], alone[["S1", "ST"]], rtol=1e-12)
    # A part common to every row of a replicate (its seeds, shared by every
    # point) moves all rows alike: it is no noise between them.
    shifted = hm.sobol_indices(design, runs + numpy.array([5.0, -3.0, 8.0, 1.0]))
    assert shifted["replicate_noise"].iloc[0] == pytest.approx(share, rel=1e-9)


@pytest.mark.parametrize("change, message", [
    (lambda d: d.sort_values("x1"), "the design's rows were reordered or it is not a Saltelli design"),
    (lambda d: d.iloc[5:].reset_index(drop=True), "the design records 64 blocks of 5 rows, but has 315"),
    (lambda d: d.iloc[::-1].reset_index(drop=True), "are not a block A, AB_1, ..., AB_3, B"),
], ids=["sorted", "rows dropped", "reversed"])
def test_a_saltelli_design_out_of_order_is_refused(change, message):
    design = hm.saltelli_design(ISHIGAMI_RANGES, n=64, seed=1)
    changed = change(design)
    changed.attrs = dict(design.attrs)
    with pytest.raises(ValueError, match=re.escape(message)):
        hm.sobol_indices(changed, ishigami(changed))


def test_a_morris_design_whose_rows_were_dropped_is_refused():
    design = hm.morris_design(MORRIS_RANGES, trajectories=6, seed=1)
    cut = design.iloc[:-5].copy()
    cut.attrs = dict(design.attrs)
    with pytest.raises(ValueError, match="the design records 6 blocks of 5 rows, but has 25"):
        hm.morris_indices(cut, numpy.zeros(len(cut)))
