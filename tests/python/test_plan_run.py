"""model_for_run: a run of a sweep plan built again gives the sweep's series
for that run, whichever way its row is taken that keeps the seeds as ints;
a row whose seeds became floats (iterrows, plan.loc) is refused."""

import json

import pytest

import household_model as hm
from household_model import _core
from conftest import require_module

pandas = require_module("pandas", "python3-pandas")

DESCRIPTION = {
    "steps": 4,
    "base": {"init_households": 60, "init_firms": 12},
    "grid": {"delta": [0.019, 0.05]},
    "replicates": 2,
    "entropy_seed": 2024,
}


@pytest.fixture(scope="module")
def plan():
    plan = hm.sweep_plan(DESCRIPTION)
    # The case that matters: entropy seeds a float cannot hold.
    assert all(seed > 2**53 for seed in plan["entropy_seed"])
    return plan


def sweep_series(run):
    """The series the sweep itself makes for `run`, by label."""
    text = _core.canonical_sweep(json.dumps(DESCRIPTION))
    series, _ = _core.sweep_run(text, run)
    return dict(zip(_core.sweep_plan(text)["series"], series))


@pytest.mark.parametrize("take", [
    lambda plan, label: hm.model_for_run(plan, label),
    lambda plan, label: hm.model_for_run(list(plan.itertuples())[label]),
    lambda plan, label: hm.model_for_run(plan.to_dict("records")[label]),
    lambda plan, label: hm.model_for_run(plan.astype(object).loc[label]),
], ids=["plan and label", "itertuples", "to_dict records", "object Series"])
def test_a_run_built_again_gives_the_sweeps_series(plan, take):
    label = 3  # the second point's second replicate
    model = take(plan, label)
    assert model.quiet
    model.run(DESCRIPTION["steps"])
    expected = sweep_series(int(plan.at[label, "run"]))
    assert {label: model.series(label) for label in expected} == expected
    assert model.parameters["delta"] == 0.05


@pytest.mark.parametrize("row, error, message", [
    (lambda plan: next(plan.iterrows())[1], TypeError,
     r"^model_for_run\(\): the row's seed is .* \(float\), not an int: DataFrame\.iterrows\(\) and plan\.loc\[label\] "
     r"turn a plan row's ints into floats; take rows from plan\.itertuples\(\)"),
    (lambda plan: plan.loc[0], TypeError, r"not an int: DataFrame\.iterrows\(\)"),
    (lambda plan: {**plan.to_dict("records")[0], "entropy_seed": 1.5e19}, TypeError,
     r"the row's entropy_seed is 1\.5e\+19 \(float\)"),
    (lambda plan: plan.drop(columns=["entropy_seed", "theta"]).to_dict("records")[0], ValueError,
     r"^model_for_run\(\): the row has no theta, entropy_seed column"),
    (lambda plan: list(plan.itertuples())[0][1:], TypeError, r"takes a plan row .* got tuple"),
])
def test_rows_that_cannot_make_the_run_are_refused(plan, row, error, message):
    with pytest.raises(error, match=message):
        hm.model_for_run(row(plan))


def test_a_label_the_plan_lacks_is_refused(plan):
    with pytest.raises(KeyError, match="the plan has no row 99"):
        hm.model_for_run(plan, 99)
