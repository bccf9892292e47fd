"""Rule variants from Python: MacroModel(variants=[...]) makes the run
household-run --variant makes, reads its variants back, keeps them through
save_state/load_state and pickling, and refuses bad names clearly."""

import pickle
import re

import pytest

import household_model as hm
from conftest import SMALL, household_run

ALL_FOUR = ["unit_labour_cost", "monthly_demand", "closing_vacancies", "vacancy_wages"]
MECHANISMS = ["money_consumption", "gated_price_moves", "gated_quantity_rewiring", "firm_reserve",
              "adaptive_reservation_wages", "steady_start", "prices_find_band"]


def test_table_lists_every_variant():
    rows = hm.variants()
    assert [row["name"] for row in rows] == ALL_FOUR + MECHANISMS + ["income_consumption", "firm_exit", "indexed_wages"]
    assert all(row["meaning"] and row["replaces"] and row["makes_live"] and row["draws"] for row in rows)


@pytest.mark.parametrize("names", [["vacancy_wages", "closing_vacancies"], ALL_FOUR])
def test_model_with_variants_equals_household_run(tmp_path, capsys, names):
    params = dict(SMALL, seed=3, phi_min=1.025, phi_max=1.15)
    model = hm.MacroModel(**params, variants=names, entropy_seed=17)
    model.run(24)
    printed = capsys.readouterr().out
    assert model.variants == [name for name in ALL_FOUR if name in names]
    assert model.run_identity["variants"] == model.variants

    series = tmp_path / "lone.csv"
    args = [word for key, value in params.items() for word in ("--set", f"{key}={value}")]
    args += [word for name in names for word in ("--variant", name)]
    out = household_run(args + ["--entropy-seed", "17", "--steps", "24", "--series", str(series)])
    assert printed == out
    lone = series.read_text().splitlines()
    assert [float(row.split(",")[1]) for row in lone[1:]] == model.series("Household Liquidity")


def test_variants_survive_save_load_and_pickling(tmp_path):
    model = hm.MacroModel(**SMALL, variants=["vacancy_wages"], entropy_seed=5)
    model.quiet = True
    model.run(6)
    path = tmp_path / "state.json"
    model.save_state(str(path))
    loaded = hm.MacroModel.load_state(str(path))
    copied = pickle.loads(pickle.dumps(model))
    for other in (loaded, copied):
        assert other.variants == ["vacancy_wages"]
        other.quiet = True
        other.run(6)
    model.run(6)
    assert loaded.series() == model.series() == copied.series()


def test_a_model_without_variants_has_none():
    model = hm.MacroModel(**SMALL, entropy_seed=1)
    assert model.variants == []
    assert "variants" not in model.run_identity


@pytest.mark.parametrize(
    "value, error, message",
    [
        (["monthly_demnd"], ValueError, "unknown variant 'monthly_demnd' (did you mean monthly_demand?)"),
        (["monthly_demand", "monthly_demand"], ValueError, "variant 'monthly_demand' is named twice"),
        ("monthly_demand", TypeError, "variants must be a list of names, got str"),
        ([3], TypeError, "a variant name must be text, got int"),
    ],
)
def test_bad_variants_are_refused(value, error, message):
    with pytest.raises(error, match=re.escape(message)):
        hm.MacroModel(**SMALL, variants=value)


def test_model_for_run_rebuilds_a_sweep_run_with_its_variants():
    description = {
        "steps": 6, "replicates": 1, "entropy_seed": 9,
        "base": {"init_households": 60, "init_firms": 10, "num_typeA": 3, "variants": ["monthly_demand"]},
        "points": [{"delta": 0.02}, {"delta": 0.02, "variants": ["closing_vacancies", "vacancy_wages"]}],
    }
    plan = hm.sweep_plan(description)
    assert list(plan["variants"]) == ["monthly_demand", "closing_vacancies+vacancy_wages"]
    table = hm.sweep(description, progress=False)
    for label in plan.index:
        model = hm.model_for_run(plan, label)
        run = plan.at[label, "run"]
        assert model.variants == plan.at[label, "variants"].split("+")
        model.run(6)
        assert list(table[table["run"] == run]["Mean Wage"]) == model.series("Mean Wage")


def test_rule_sets_expand_like_household_run(tmp_path, capsys):
    rows = {row["name"]: row for row in hm.rule_sets()}
    assert list(rows)[0] == "specified" and rows["specified"]["variants"] == []
    assert rows["adaptive"]["variants"] == ALL_FOUR + MECHANISMS
    assert rows["adaptive"]["parameters"]["wage_cut"] == 0.02
    model = hm.MacroModel(**SMALL, rules="adaptive", wage_cut=0.05, entropy_seed=17)
    model.quiet = True
    model.run(24)
    assert model.variants == ALL_FOUR + MECHANISMS
    assert model.run_identity["variant_parameters"]["wage_cut"] == 0.05
    series = tmp_path / "lone.csv"
    args = [word for key, value in SMALL.items() for word in ("--set", f"{key}={value}")]
    household_run(args + ["--rules", "adaptive", "--set", "wage_cut=0.05", "--entropy-seed", "17", "--steps", "24",
                          "--quiet", "--series", str(series)])
    lone = series.read_text().splitlines()
    assert [float(row.split(",")[1]) for row in lone[1:]] == model.series("Household Liquidity")


@pytest.mark.parametrize("rules, error, message", [
    ("adaptiv", ValueError, "unknown rule set 'adaptiv' (did you mean adaptive?)"),
    (3, TypeError, "rules must be the name of a rule set"),
])
def test_bad_rules_are_refused(rules, error, message):
    with pytest.raises(error, match=re.escape(message)):
        hm.MacroModel(**SMALL, rules=rules)


def test_model_for_run_rebuilds_a_rule_set_run_with_its_variant_parameters():
    description = {"steps": 12, "replicates": 1,
                   "base": {"init_households": 60, "init_firms": 10, "rules": "adaptive", "wage_cut": 0.05},
                   "points": [{}, {"rules": "specified"}]}
    plan = hm.sweep_plan(description)
    adaptive = hm.model_for_run(plan, 0)
    assert adaptive.run_identity["variant_parameters"]["wage_cut"] == 0.05
    assert hm.model_for_run(plan, 1).variants == []
    adaptive.run(12)
    frame = hm.sweep(description, progress=False)
    assert frame[frame.run == 1]["Household Liquidity"].tolist() == adaptive.series("Household Liquidity")
