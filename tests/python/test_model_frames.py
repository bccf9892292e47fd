"""MacroModel.run / run_until (months at a time) and households_frame /
firms_frame (every agent record as a DataFrame), checked against step() and
against the read-only agent views."""

import pandas
import pytest

import household_model as hm
from conftest import SMALL

HOUSEHOLD_FIELDS = ["w", "m", "c", "num_typeA", "dividend", "employed", "P", "alpha",
                    "connections_typeA", "connections_typeB"]
FIRM_FIELDS = ["w", "m", "m_buffer", "inv", "inv_min", "inv_max", "d", "mc", "p", "p_min", "p_max", "delta",
               "Phi_min", "Phi_max", "phi_min", "phi_max", "theta", "lambda_", "gamma", "Theta", "open_position",
               "to_fire", "num_months_with_open_positions", "daily_produces", "num_months_without_open_positions",
               "connections_typeA",
               "connections_typeB"]


def small_model(**extra):
    model = hm.MacroModel(**dict(SMALL, seed=7, **extra), entropy_seed=99)
    model.quiet = True
    return model


def test_run_and_run_until_equal_stepping_and_return_the_model():
    stepped = small_model()
    for _ in range(9):
        stepped.step()
    model = small_model()
    assert model.run(0) is model and model.step_count == 0
    assert model.run(4) is model and model.step_count == 4
    assert model.run_until(4) is model and model.step_count == 4
    assert model.run(2.0).run_until(9) is model and model.step_count == 9
    assert model.series() == stepped.series()


@pytest.mark.parametrize("call, error, message", [
    (lambda m: m.run(-1), ValueError, r"run\(\) needs a number of months >= 0, got -1"),
    (lambda m: m.run(2.5), ValueError, r"run\(\) needs a whole number of months, got 2\.5"),
    (lambda m: m.run(True), TypeError, "got bool"),
    (lambda m: m.run("3"), TypeError, "got str"),
    (lambda m: m.run_until(2), ValueError, r"^run_until\(2\): month 2 has passed; the model is at month 3$"),
    (lambda m: m.run_until(None), TypeError, "got NoneType"),
])
def test_bad_month_counts_are_refused_and_change_nothing(call, error, message):
    model = small_model().run(3)
    before = model.series()
    with pytest.raises(error, match=message):
        call(model)
    assert model.step_count == 3 and model.series() == before


def test_run_writes_each_months_price_lines(capsys):
    settings = dict(theta=0.9, Phi_max=0.5, Phi_min=0.4, Psi_price=0.6)
    stepped = hm.MacroModel(**dict(SMALL, **settings), entropy_seed=5)
    for _ in range(6):
        stepped.step()
    expected = capsys.readouterr().out
    assert "price" in expected
    hm.MacroModel(**dict(SMALL, **settings), entropy_seed=5).run(6)
    assert capsys.readouterr().out == expected


@pytest.mark.parametrize("months", [0, 5])
def test_households_frame_has_every_field_of_every_household(months):
    model = small_model().run(months)
    frame = model.households_frame()
    assert list(frame.columns) == HOUSEHOLD_FIELDS
    assert frame.index.name == "unique_id" and frame.index.tolist() == list(range(model.num_households))
    assert frame["employed"].dtype == bool and frame["c"].dtype == "int64" and frame["m"].dtype == "float64"
    for household in model.Household_list:
        row = frame.loc[household.unique_id]
        for field in HOUSEHOLD_FIELDS:
            assert row[field] == getattr(household, field), (household.unique_id, field)


@pytest.mark.parametrize("months", [0, 5])
def test_firms_frame_has_every_field_of_every_firm(months):
    model = small_model().run(months)
    frame = model.firms_frame()
    assert list(frame.columns) == FIRM_FIELDS
    assert frame.index.name == "unique_id"
    assert frame.index.tolist() == list(range(model.num_households, model.num_households + model.num_firms))
    assert frame["inv"].dtype == "int64" and frame["p"].dtype == "float64"
    for firm in model.Firm_list:
        row = frame.loc[firm.unique_id]
        for field in FIRM_FIELDS:
            assert row[field] == getattr(firm, field), (firm.unique_id, field)


def test_frames_link_by_ids_and_are_snapshots():
    model = small_model().run(3)
    households, firms = model.households_frame(), model.firms_frame()
    # Link ids index the other frame, and each link is held on both sides.
    for household_id, suppliers in households["connections_typeA"].items():
        assert len(suppliers) == SMALL["num_typeA"]
        for firm_id in suppliers:
            assert household_id in firms.loc[firm_id, "connections_typeA"]
    employers = households["connections_typeB"].explode().dropna()
    assert sorted(employers.index) == sorted(h for ids in firms["connections_typeB"] for h in ids)
    assert households["employed"].tolist() == [len(ids) == 1 for ids in households["connections_typeB"]]
    kept = households.copy(deep=True)
    model.run(2)
    pandas.testing.assert_frame_equal(households, kept)
    assert not model.households_frame()["m"].equals(households["m"])
