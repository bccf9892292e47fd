"""Interventions from Python: set_parameter() and apply() act from the next
month and are recorded, so the reproduce command and a saved state make the
same run; model.parameters refuses assignment; an edited state is refused
unless accepted, and then has no reproduce command."""

import json
import shlex
import subprocess

import pytest

import household_model as hm
from conftest import SMALL, program


def quiet_model(**kwargs):
    model = hm.MacroModel(**SMALL, entropy_seed=4, **kwargs)
    model.quiet = True
    return model


def rows(model):
    return [[model.series(label)[month] for label in hm.SERIES_LABELS] for month in range(model.step_count)]


def test_set_parameter_and_apply_act_from_the_next_month_and_are_recorded(tmp_path):
    baseline = quiet_model().run(12)
    model = quiet_model().run(5)
    model.set_parameter("theta", 0.5)
    model.apply("household_money+=1")
    assert model.parameters["theta"] == 0.02  # not before the next month
    assert model.interventions == ["6:theta=0.5", "6:household_money+=1.0"]
    model.run(7)
    assert model.parameters["theta"] == 0.5
    assert model.run_identity["parameters"]["theta"] == 0.02  # as built
    assert rows(model)[:5] == rows(baseline)[:5]
    assert rows(model)[5:] != rows(baseline)[5:]

    # The same run from the constructor, and from the reproduce command.
    again = quiet_model(interventions=["6:theta=0.5", "6:household_money+=1"]).run(12)
    assert rows(again) == rows(model)
    reproduce = model.run_identity["reproduce"]
    assert "--at 6:theta=0.5" in reproduce
    words = shlex.split(reproduce)
    subprocess.run([program("household-run"), *words[1:], "--quiet", "--series", str(tmp_path / "s.csv")],
                   check=True, capture_output=True)
    lines = (tmp_path / "s.csv").read_text().splitlines()[1:]
    assert [[float(v) for v in line.split(",")[1:]] for line in lines] == rows(model)

    # A saved state carries the schedule; a loaded model continues it.
    early = quiet_model(interventions=["6:theta=0.5", "6:household_money+=1"]).run(3)
    early.save_state(tmp_path / "state.json")
    loaded = hm.MacroModel.load_state(tmp_path / "state.json")
    loaded.quiet = True
    assert loaded.interventions == model.interventions
    assert rows(loaded.run(9)) == rows(model)


def test_parameters_are_read_only_and_bad_interventions_raise():
    model = quiet_model()
    with pytest.raises(TypeError, match=r"read-only: model.set_parameter\('theta', 0.5\)"):
        model.parameters["theta"] = 0.5
    assert dict(model.parameters) == model.run_identity["parameters"]
    for call, reason in [
        (lambda: model.set_parameter("seed", 3), "seed cannot change during a run"),
        (lambda: model.set_parameter("thetta", 0.5), "did you mean theta"),
        (lambda: model.set_parameter("delta", 5.0), "parameter delta must be from 0 to 1"),
        (lambda: model.apply("firm_price+=1"), "firm_price takes only"),
        # The whole value, a NUL in it written as an escape.
        (lambda: model.apply("theta=0.5\x00x"), r"got '0\.5\\x00x'$"),
        (lambda: hm.MacroModel(**SMALL, interventions=["0:theta=0.5"]), "the month must be"),
    ]:
        with pytest.raises(ValueError, match=reason):
            call()
    with pytest.raises(TypeError, match="interventions must be a list of texts"):
        hm.MacroModel(**SMALL, interventions="3:theta=0.5")
    with pytest.raises(TypeError, match="parameter theta must be a number"):
        model.set_parameter("theta", "0.5")
    assert model.interventions == []


def test_an_edited_state_is_refused_unless_accepted(tmp_path):
    quiet_model().run(3).save_state(tmp_path / "state.json")
    state = json.loads((tmp_path / "state.json").read_text())
    state["households"][0]["m"] += 1.0
    (tmp_path / "edited.json").write_text(json.dumps(state))
    with pytest.raises(ValueError, match="does not match its digest"):
        hm.MacroModel.load_state(tmp_path / "edited.json")
    model = hm.MacroModel.load_state(tmp_path / "edited.json", accept_edited_state=True)
    identity = model.run_identity
    assert identity["reproduce"] is None
    assert identity["unverified_state"]["file"].endswith("edited.json")


def test_a_sweep_plan_carries_each_runs_interventions():
    pytest.importorskip("pandas")
    description = {
        "steps": 8,
        "replicates": 1,
        "entropy_seed": 3,
        "common_random_numbers": True,
        "base": dict(SMALL),
        "points": [{}, {"interventions": ["4:household_money+=1"]}],
    }
    plan = hm.sweep_plan(description)
    assert list(plan["interventions"]) == ["", "4:household_money+=1.0"]
    frame = hm.sweep(description)
    for label in plan.index:
        model = hm.model_for_run(plan, label).run(8)
        run = plan.at[label, "run"]
        got = frame[frame["run"] == run]["Mean Price"].tolist()
        assert got == model.series("Mean Price")


def test_a_levy_and_money_ranks_from_python(tmp_path):
    kinds = {kind["name"]: kind for kind in hm.intervention_kinds()}
    assert kinds["household_money_levy"]["form"] == "MONTH:household_money_levy=SHARE"
    assert kinds["household_money_levy"]["operators"] == ["="]
    assert [name for name, kind in kinds.items() if kind["money_rank"]] == ["household_money", "household_money_levy"]
    assert kinds["firm_price"]["operators"] == ["*="]

    # A levy on the rich keeps the money in the economy; the same cut without the rebate does not.
    baseline = quiet_model().run(8)
    model = quiet_model().run(5)
    model.apply("household_money_levy@top0.1=0.5")
    model.apply("household_money@bottom.5+=0")
    assert model.interventions == ["6:household_money_levy@top0.1=0.5", "6:household_money@bottom0.5+=0.0"]
    model.run(3)
    liquidity = model.series("Household Liquidity")
    assert liquidity[:5] == baseline.series("Household Liquidity")[:5]
    assert liquidity[5:] == pytest.approx(baseline.series("Household Liquidity")[5:], rel=1e-12)
    assert rows(model)[5:] != rows(baseline)[5:]
    cut = quiet_model(interventions=["6:household_money@top0.1*=0.5"]).run(8)
    assert cut.series("Household Liquidity")[5] < 0.9 * liquidity[5]

    # The reproduce command and a saved state make the same run.
    words = shlex.split(model.run_identity["reproduce"])
    assert "6:household_money_levy@top0.1=0.5" in words
    subprocess.run([program("household-run"), *words[1:], "--quiet", "--series", str(tmp_path / "s.csv")],
                   check=True, capture_output=True)
    lines = (tmp_path / "s.csv").read_text().splitlines()[1:]
    assert [[float(v) for v in line.split(",")[1:]] for line in lines] == rows(model)
    early = quiet_model(interventions=model.interventions).run(4)
    early.save_state(tmp_path / "state.json")
    loaded = hm.MacroModel.load_state(tmp_path / "state.json")
    loaded.quiet = True
    assert rows(loaded.run(4)) == rows(model)

    for action, reason in [
        ("household_money_levy=1.5", "must be from 0 to 1, got 1.5"),
        ("household_money_levy=nan", "the share levied must be a finite number"),
        ("household_money@top0*=0.5", "after @top must be above 0 and at most 1"),
        ("firm_wage@top0.1*=0.5", "firm_wage takes no @top or @bottom"),
    ]:
        with pytest.raises(ValueError, match=reason):
            model.apply(action)
