"""The Python model: equal to household-run for the same parameters and
seeds, read-only views of the agents, series, export, and clear errors."""

import csv
import json
import threading

import pytest

import household_model as hm
from conftest import SMALL, household_run, require_module


def python_run(capsys, params, entropy_seed, steps):
    """Builds and steps a model; returns it and everything it printed."""
    hm.seed_entropy(entropy_seed)
    model = hm.MacroModel(**params)
    for _ in range(steps):
        model.step()
    model.get_household_savings()
    return model, capsys.readouterr().out


@pytest.mark.parametrize(
    "params, entropy_seed, steps",
    [
        (dict(SMALL, seed=3), 11, 24),
        # Settings under which firms cut prices often, so price-change lines are printed.
        (dict(SMALL, seed=4294967295, theta=0.9, Phi_max=0.5, Phi_min=0.4, Psi_price=0.6), 0, 15),
        # An entropy seed far beyond 64 bits.
        (dict(SMALL, seed=0, init_households=40), 2**100 + 12345, 12),
    ],
)
def test_model_equals_household_run(tmp_path, capsys, params, entropy_seed, steps):
    model, printed = python_run(capsys, params, entropy_seed, steps)

    series_path = tmp_path / "series.csv"
    args = ["--steps", str(steps), "--entropy-seed", str(entropy_seed), "--series", str(series_path), "--savings"]
    for name, value in params.items():
        args += ["--set", f"{name}={value}"]
    expected_stdout = household_run(args)

    # Price-change lines while stepping, then the savings listing: the same text.
    assert printed == expected_stdout
    assert "Savings = " in printed
    if params.get("theta") == 0.9:
        assert "decrease price: " in printed
    with open(series_path, newline="") as file:
        rows = list(csv.reader(file))
    labels = rows[0][1:]
    assert tuple(labels) == hm.SERIES_LABELS
    for column, label in enumerate(labels, start=1):
        assert model.series(label) == [float(row[column]) for row in rows[1:]], label
    assert model.step_count == steps


def test_series_by_label_list_dict_and_frame():
    hm.seed_entropy(1)
    model = hm.MacroModel(**SMALL)
    model.quiet = True
    assert model.series("Mean Price") == []
    for _ in range(5):
        model.step()
    everything = model.series()
    assert list(everything) == list(hm.SERIES_LABELS)
    assert all(len(values) == 5 for values in everything.values())
    assert everything["Firm Liquidity"] == [0.0] * 5
    frame = model.series_frame()
    assert list(frame.columns) == list(hm.SERIES_LABELS)
    assert list(frame.index) == [1, 2, 3, 4, 5]
    assert frame.index.name == "step"
    assert frame["Max Wage"].tolist() == everything["Max Wage"]
    with pytest.raises(KeyError, match="mean price"):
        model.series("mean price")


def test_quiet_model_prints_no_price_lines(capsys):
    hm.seed_entropy(5)
    model = hm.MacroModel(**dict(SMALL, theta=0.9, Phi_max=0.5, Phi_min=0.4))
    for _ in range(8):
        model.step()
    assert "decrease price: " in capsys.readouterr().out
    model.quiet = True
    for _ in range(3):
        model.step()
    assert capsys.readouterr().out == ""


def test_agent_views_show_fields_and_links_as_ids():
    hm.seed_entropy(9)
    model = hm.MacroModel(**SMALL)
    model.quiet = True
    for _ in range(3):
        model.step()
    households, firms = model.Household_list, model.Firm_list
    H, F = SMALL["init_households"], SMALL["init_firms"]
    assert len(households) == H and len(firms) == F
    assert [h.unique_id for h in households] == list(range(H))
    assert [f.unique_id for f in firms] == list(range(H, H + F))
    assert households[-1].unique_id == H - 1
    assert [h.unique_id for h in households[2:8:3]] == [2, 5]
    with pytest.raises(IndexError):
        households[H]

    # Links are ids, mirrored on both sides.
    for h in households:
        assert len(h.connections_typeA) == SMALL["num_typeA"]
        for firm_id in h.connections_typeA:
            assert h.unique_id in firms[firm_id - H].connections_typeA
        assert h.employed == (len(h.connections_typeB) == 1)
        for firm_id in h.connections_typeB:
            assert h.unique_id in firms[firm_id - H].connections_typeB
    workers = sum(len(f.connections_typeB) for f in firms)
    assert workers == sum(h.employed for h in households)
    assert sum(h.m for h in households) == model.series("Household Liquidity")[-1]
    assert max(f.p for f in firms) == model.series("Max Price")[-1]
    assert sum(f.daily_produces for f in firms) == model.series("Total Production")[-1]

    # Every record field is there by name.
    for field in ("w", "m", "c", "num_typeA", "dividend", "employed", "P", "alpha"):
        getattr(households[0], field)
    for field in ("w", "m", "m_buffer", "inv", "inv_min", "inv_max", "d", "mc", "p", "p_min", "p_max", "delta",
                  "Phi_min", "Phi_max", "phi_min", "phi_max", "theta", "lambda_", "gamma", "Theta",
                  "open_position", "to_fire", "num_months_with_open_positions", "daily_produces"):
        getattr(firms[0], field)

    # Read-only, and live.
    with pytest.raises(AttributeError):
        households[0].m = 5.0
    first = firms[0]
    before = model.step_count
    model.step()
    assert model.step_count == before + 1
    assert first.p == model.Firm_list[0].p

    # A view keeps its model alive.
    view = model.Household_list
    del model, households, firms
    assert len(view) == H


BAD_ARGUMENTS = [
    (dict(init_household=10), TypeError, "init_household"),
    (dict(seed="1"), TypeError, "seed"),
    (dict(delta="0.1"), TypeError, "delta"),
    (dict(init_firms=True), TypeError, "init_firms"),
    (dict(beta=2.5), ValueError, "beta"),
    (dict(init_households=200.5), ValueError, "init_households"),
    (dict(init_households=float("nan")), ValueError, "init_households"),
    (dict(init_households=1e30), ValueError, "init_households"),
    (dict(init_households=[200]), TypeError, "init_households"),
    # Values for which a rule would make a negative or meaningless quantity.
    (dict(delta=5), ValueError, "delta"),
    (dict(theta=1.5), ValueError, "theta"),
    (dict(theta=-1), ValueError, "theta"),
    (dict(Psi_price=7), ValueError, "Psi_price"),
    (dict(Phi_min=2, Phi_max=1), ValueError, "Phi_min"),
    (dict(phi_min=-0.5), ValueError, "phi_min"),
    (dict(lambda_=2**63 - 1), ValueError, "lambda_"),
    (dict(theta=None), TypeError, "theta"),
    (dict(init_households=0), ValueError, "init_households"),
    (dict(num_typeA=0), ValueError, "num_typeA"),
    (dict(init_firms=7), ValueError, "init_firms"),
    (dict(seed=-1), ValueError, "seed"),
    (dict(seed=2**32), ValueError, "seed"),
    (dict(lambda_=-3), ValueError, "lambda_"),
    (dict(n=2**63), ValueError, "n"),
    (dict(pi=float("inf")), ValueError, "pi"),
    (dict(xi=10**400), ValueError, "xi"),
]


@pytest.mark.parametrize("kwargs, error, name", BAD_ARGUMENTS)
def test_bad_arguments_raise_naming_the_parameter(kwargs, error, name):
    with pytest.raises(error, match=rf"\b{name}\b"):
        hm.MacroModel(**kwargs)


def test_out_of_range_value_error_gives_the_value_and_the_range():
    with pytest.raises(hm.ParameterError, match=r"^parameter delta must be from 0 to 1, got 5\.0$"):
        hm.MacroModel(delta=5)
    with pytest.raises(hm.ParameterError, match=r"^parameter Phi_min must be at most Phi_max \(1\.0\), got 2\.0$"):
        hm.MacroModel(Phi_min=2, Phi_max=1)


def test_whole_parameter_takes_a_float_with_a_whole_value():
    import numpy

    for value in (200.0, numpy.float64(200), numpy.float32(200), numpy.int64(200)):
        model = hm.MacroModel(**dict(SMALL, init_households=value))
        assert model.num_households == 200
        assert type(model.parameters["init_households"]) is int
    with pytest.raises(ValueError, match=r"init_households must be a whole number .*got 200\.5"):
        hm.MacroModel(init_households=200.5)


def test_unknown_names_suggest_the_closest_known_one():
    with pytest.raises(TypeError, match=r"'init_household'.*did you mean init_households\?"):
        hm.MacroModel(init_household=10)
    with pytest.raises(TypeError, match=r"did you mean phi_max or Phi_max\?"):
        hm.MacroModel(PHI_MAX=1.0)
    model = hm.MacroModel(**SMALL)
    with pytest.raises(KeyError, match=r'did you mean \\?"Mean Wage\\?"'):
        model.series("mean wage")


def test_parameter_no_rule_reads_warns_and_names_the_one_in_the_other_case():
    with pytest.warns(UserWarning, match=r"^Theta is read by no rule: setting it has no effect on the economy \(did you mean theta\?"):
        model = hm.MacroModel(**SMALL, Theta=0.1)
    assert model.parameters["Theta"] == 0.1
    with pytest.warns(UserWarning, match=r"^alpha is read by no rule"):
        hm.MacroModel(**SMALL, alpha=0.5)
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hm.MacroModel(**SMALL, theta=0.1)  # read by a rule: no warning
        hm.MacroModel(**SMALL, reserve_share=0.1, variants=["firm_reserve"])  # read by its variant
    with pytest.warns(UserWarning, match=r"^reserve_share is read only by the variant firm_reserve, which this run does not use, so it changes nothing$"):
        hm.MacroModel(**SMALL, reserve_share=0.1)


def test_parameter_and_indicator_tables_as_frames():
    parameters = hm.parameters()
    assert tuple(parameters.index) == hm.PARAMETER_NAMES
    assert list(parameters.columns) == ["kind", "default", "range", "meaning", "read_by", "limits"]
    assert parameters["default"].to_dict() == hm.parameter_defaults()
    assert type(parameters.loc["seed", "default"]) is int and type(parameters.loc["delta", "default"]) is float
    assert parameters.loc["delta", "range"] == "0 to 1"
    assert parameters.loc["lambda_", "kind"] == "whole"
    assert parameters["read_by"].isna().tolist() == [name in ("alpha", "Psi_quant", "Theta") for name in hm.PARAMETER_NAMES]
    indicators = hm.indicators()
    assert tuple(indicators.index) == hm.SERIES_LABELS
    assert list(indicators.columns) == ["population", "field", "statistic", "meaning", "properties", "lowest",
                                        "highest"]
    assert indicators.loc["Household Liquidity", "statistic"] == "sum"
    assert indicators.loc["Mean Dividend", ["population", "field", "statistic"]].tolist() == ["households", "dividend", "mean"]
    assert "0 after every month" in indicators.loc["Firm Liquidity", "properties"]


def test_docstrings_list_every_parameter_and_series():
    doc = hm.MacroModel.__doc__
    rows = hm.parameters()
    assert "MacroModel(seed=1, init_households=1000," in doc
    for name, row in rows.iterrows():
        assert f"\n  {name} " in doc, name
        assert row["range"] in doc and row["meaning"] in doc, name
    series_doc = hm.MacroModel.series.__doc__
    for label, row in hm.indicators().iterrows():
        assert label in series_doc and row["meaning"] in series_doc, label


def test_errors_escape_control_characters_in_what_they_echo(tmp_path):
    with pytest.raises(TypeError) as raised:
        hm.MacroModel(**{"init\nhouseholds": 10})
    assert str(raised.value).startswith("MacroModel() got an unexpected keyword argument 'init\\nhouseholds'")
    assert len(str(raised.value).splitlines()) == 1, str(raised.value)
    model = hm.MacroModel(**SMALL)
    with pytest.raises(OSError) as raised:
        model.export_data(tmp_path / "no\x1bsuch\nfolder" / "network.xlsx")
    assert "no\\x1bsuch\\nfolder" in str(raised.value)
    assert len(str(raised.value).splitlines()) == 1, str(raised.value)


def test_positional_arguments_follow_constructor_order():
    model = hm.MacroModel(2, 30, 9, 3)
    assert model.parameters["seed"] == 2
    assert model.parameters["init_households"] == 30
    assert model.num_firms == 9 and model.num_typeA == 3
    assert hm.MacroModel().parameters == hm.parameter_defaults()
    assert list(hm.parameter_defaults()) == list(hm.PARAMETER_NAMES)
    with pytest.raises(TypeError, match="multiple values for argument 'seed'"):
        hm.MacroModel(1, seed=2)
    with pytest.raises(TypeError, match="at most 20"):
        hm.MacroModel(*range(21))


@pytest.mark.parametrize("value, error", [(-1, ValueError), ("7", TypeError), (7.0, TypeError), (True, TypeError)])
def test_seed_entropy_refuses_what_is_not_a_whole_number(value, error):
    with pytest.raises(error, match="seed_entropy"):
        hm.seed_entropy(value)


def test_export_data_writes_the_network_workbook(tmp_path):
    openpyxl = require_module("openpyxl", "python3-openpyxl")
    hm.seed_entropy(3)
    model = hm.MacroModel(**SMALL)
    model.quiet = True
    model.step()
    path = tmp_path / "network.xlsx"
    model.export_data(path)  # a path-like object works as well as text
    book = openpyxl.load_workbook(path, read_only=True)
    # The tables, then the hidden sheet holding the run's whole identity as JSON in column A.
    assert book.sheetnames == ["Type_A_Connections", "Type_B_Connections", "Household_Liquidity", "run"]
    identity = "".join(row[0] for row in book["run"].iter_rows(values_only=True))
    assert json.loads(identity) == model.run_identity
    rows = list(book["Type_A_Connections"].iter_rows(values_only=True))
    assert rows[0] == ("Household", "Firm")
    assert len(rows) - 1 == SMALL["init_households"] * SMALL["num_typeA"]
    assert list(rows[1]) == [0, model.Household_list[0].connections_typeA[0]]
    liquidity = list(book["Household_Liquidity"].iter_rows(values_only=True))
    assert [row[0] for row in liquidity[1:]] == list(range(SMALL["init_households"]))
    # The workbook keeps the sixteen significant digits spreadsheets hold.
    assert [row[1] for row in liquidity[1:]] == pytest.approx([h.m for h in model.Household_list], rel=1e-15)
    with pytest.raises(OSError, match="no-such-folder"):
        model.export_data(tmp_path / "no-such-folder" / "network.xlsx")


def test_step_releases_the_gil_and_the_model_refuses_use_while_stepping():
    hm.seed_entropy(4)
    model = hm.MacroModel(init_households=400, init_firms=40)
    model.quiet = True
    done = threading.Event()
    refused = []

    def stepper():
        for _ in range(60):
            model.step()
        done.set()

    thread = threading.Thread(target=stepper)
    thread.start()
    # This thread only runs while the other holds no GIL; if it catches the
    # model inside step(), the GIL was released there and the guard held.
    while not done.is_set():
        try:
            model.step_count
        except RuntimeError as error:
            refused.append(str(error))
            break
    thread.join()
    assert refused and "busy in another thread" in refused[0]
    assert model.step_count == 60


def test_models_on_two_threads_equal_the_same_models_made_one_after_the_other():
    def make(entropy_seed, out):
        hm.seed_entropy(entropy_seed)
        model = hm.MacroModel(**dict(SMALL, seed=entropy_seed))
        model.quiet = True
        for _ in range(20):
            model.step()
        out[entropy_seed] = model.series()

    alone, together = {}, {}
    make(21, alone)
    make(22, alone)
    threads = [threading.Thread(target=make, args=(seed, together)) for seed in (21, 22)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone


def test_every_error_type_of_the_core_is_exported(tmp_path):
    import household_model._core as core
    kinds = {name for name in dir(core) if isinstance(getattr(core, name), type)
             and issubclass(getattr(core, name), Exception)}
    assert kinds >= {"ParameterError", "SweepError", "FileError", "StateError", "SweepFolderError", "ResultError",
                     "InterventionError", "VariantError"}
    for name in kinds:
        assert getattr(hm, name) is getattr(core, name) and name in hm.__all__, name
    (tmp_path / "state.json").write_text("{}")
    with pytest.raises(hm.StateError):
        hm.MacroModel.load_state(tmp_path / "state.json")
    with pytest.raises(hm.InterventionError, match="0:theta"):
        hm.MacroModel(**SMALL, interventions=["0:theta=0.5"])
    with pytest.raises(hm.VariantError):
        hm.MacroModel(**SMALL, variants=["no_such_variant"])
