"""latin_hypercube and sobol: design points inside the ranges, whole values
for whole-number parameters, the same points for the same seed, a sweep's
"points" as they stand, and clear errors for ranges the model refuses."""

import math
import warnings

import pytest

import household_model as hm
from conftest import require_module

require_module("scipy", "python3-scipy")

RANGES = {"delta": (0.01, 0.1), "num_typeA": (2, 8), "theta": (0.0, 0.5)}


@pytest.mark.parametrize("design", [
    lambda seed: hm.latin_hypercube(RANGES, n=40, seed=seed),
    lambda seed: hm.sobol(RANGES, n=32, seed=seed),
], ids=["latin_hypercube", "sobol"])
def test_points_are_in_range_whole_where_needed_and_fixed_by_the_seed(design):
    points = design(11)
    assert points == design(11)
    assert points != design(12)
    for point in points:
        assert list(point) == list(RANGES)
        assert type(point["num_typeA"]) is int and 2 <= point["num_typeA"] <= 8
        assert type(point["delta"]) is float and 0.01 <= point["delta"] < 0.1
        assert 0.0 <= point["theta"] < 0.5
    # Every whole value of the range is used, the top one included.
    assert sorted({point["num_typeA"] for point in points}) == list(range(2, 9))


def test_latin_hypercube_puts_one_point_in_each_stratum():
    n = 40
    points = hm.latin_hypercube(RANGES, n=n, seed=3)
    for name in ("delta", "theta"):
        low, high = RANGES[name]
        strata = sorted(math.floor((point[name] - low) / (high - low) * n) for point in points)
        assert strata == list(range(n)), name
    # Whole values: [2, 9) cut in 40 strata, one point each, so each value 5 or 6 times.
    counts = [sum(point["num_typeA"] == value for point in points) for value in range(2, 9)]
    assert min(counts) >= 5 and sum(counts) == n


def test_unscrambled_sobol_needs_no_seed_and_powers_of_two_do_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        first = hm.sobol({"delta": (0.0, 1.0)}, n=8, scramble=False)
    assert [point["delta"] for point in first] == [0.0, 0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125]
    assert hm.sobol({"delta": (0.0, 1.0)}, n=8, seed=5, scramble=False) == first


def test_points_make_a_sweep_with_the_ranges_as_design_columns():
    points = hm.latin_hypercube({"Psi_price": (0.1, 0.5), "init_firms": (10, 20)}, n=5, seed=1)
    plan = hm.sweep_plan({"steps": 2, "base": {"init_households": 60}, "points": points, "replicates": 2})
    assert len(plan) == 10
    assert plan["Psi_price"].tolist()[::2] == [point["Psi_price"] for point in points]
    assert plan["init_firms"].tolist()[::2] == [point["init_firms"] for point in points]


@pytest.mark.parametrize("ranges, n, kwargs, error, message", [
    ({"Delta": (0.1, 0.2)}, 4, {}, ValueError, r"^ranges: unknown parameter 'Delta' \(did you mean delta\?\)"),
    ({"seed": (1, 10)}, 4, {}, ValueError, r"^seed: every run's seed is derived"),
    ({"delta": (0.5, 2.0)}, 4, {}, ValueError,
     r"^delta: the range \(0\.5, 2\.0\) leaves the parameter's limits \(0 to 1\)"),
    ({"num_typeA": (0, 5)}, 4, {}, ValueError, r"^num_typeA: the range \(0, 5\) leaves the parameter's limits"),
    ({"theta": (0.3, 0.3)}, 4, {}, ValueError, r"^theta: low must be below high"),
    ({"num_typeA": (2, 7.5)}, 4, {}, ValueError, r"^num_typeA: a whole-number parameter needs whole bounds"),
    ({"delta": (0.1, float("nan"))}, 4, {}, ValueError, r"^delta: the bounds must be finite numbers"),
    ({"delta": 0.1}, 4, {}, ValueError, r"^delta: a range is a pair \(low, high\), got 0\.1"),
    ({"delta": ("0.1", "0.2")}, 4, {}, ValueError, r"^delta: the bounds must be finite numbers"),
    ({}, 4, {}, ValueError, r"^ranges: name at least one parameter"),
    ([("delta", (0.1, 0.2))], 4, {}, TypeError, r"^ranges is a dict"),
    ({"delta": (0.1, 0.2)}, 0, {}, ValueError, r"^n must be a whole number of points >= 1, got 0"),
    ({"delta": (0.1, 0.2)}, True, {}, ValueError, r"^n must be a whole number of points"),
    # A whole-number parameter holds 64-bit whole numbers where its own limits leave a side open.
    ({"beta": (1, 1e30)}, 4, {}, ValueError,
     r"^beta: the range \(1, 1e\+30\) leaves the parameter's limits \(at least 0; a whole-number parameter "
     r"holds -9223372036854775808 to 9223372036854775807\)$"),
    ({"gamma": (-2**63 - 1, 0)}, 4, {}, ValueError, r"^gamma: the range \(-9223372036854775809, 0\) leaves the"),
    ({"lambda_": (0, 2**31)}, 4, {}, ValueError, r"^lambda_: the range \(0, 2147483648\) leaves the parameter's "
     r"limits \(0 to 2147483647\)$"),
    # More whole values than one unit draw tells apart would come out rounded.
    ({"gamma": (-2**63, 2**63 - 1)}, 4, {}, ValueError,
     r"^gamma: the range \(-9223372036854775808, 9223372036854775807\) holds 18446744073709551616 whole values"),
    # An int beyond every double, for a real parameter.
    ({"alpha": (-10**400, 0)}, 4, {}, ValueError, r"^alpha: the range \(-1000.*\) leaves the parameter's limits "
     r"\(any finite number\)$"),
    # With the base, limits between parameters are checked too: num_typeA must stay below init_firms.
    ({"num_typeA": (2, 20)}, 8, {"base": {"init_households": 60, "init_firms": 12}}, ValueError,
     r"^point \d+ over the base: parameter init_firms must be greater than num_typeA \(\d+\), got 12"),
])
@pytest.mark.parametrize("design", [hm.latin_hypercube, hm.sobol], ids=["latin_hypercube", "sobol"])
def test_bad_ranges_are_refused_naming_the_parameter(design, ranges, n, kwargs, error, message):
    with pytest.raises(error, match=message):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # SciPy's note on Sobol' sizes that are not powers of two
            design(ranges, n=n, seed=1, **kwargs)


def test_base_that_holds_every_point_passes():
    points = hm.latin_hypercube({"num_typeA": (2, 8)}, n=10, seed=2, base={"init_firms": 12})
    assert all(2 <= point["num_typeA"] <= 8 for point in points)


@pytest.mark.parametrize("design", [hm.latin_hypercube, hm.sobol], ids=["latin_hypercube", "sobol"])
@pytest.mark.parametrize("name, low, high", [
    ("gamma", 2**63 - 8, 2**63 - 1),  # the top of what a whole number holds
    ("gamma", -2**63, -2**63 + 7),
    ("beta", 2**62, 2**62 + 7),  # beyond the whole numbers a double holds exactly
])
def test_whole_values_are_exact_at_the_ends_of_what_a_parameter_holds(design, name, low, high):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        points = design({name: (low, high)}, n=64, seed=4)
    values = [point[name] for point in points]
    assert all(type(value) is int and low <= value <= high for value in values)
    assert sorted(set(values)) == list(range(low, high + 1))


@pytest.mark.parametrize("design", [hm.latin_hypercube, hm.sobol], ids=["latin_hypercube", "sobol"])
def test_a_real_range_as_wide_as_the_doubles_gives_finite_values_inside_it(design):
    low, high = -1.7e308, 1.7e308
    values = [point["alpha"] for point in design({"alpha": (low, high)}, n=8, seed=4)]
    assert all(math.isfinite(value) and low <= value <= high for value in values)
    assert len(set(values)) == 8
