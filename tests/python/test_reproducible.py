"""Reproducing a model from what it leaves: its own entropy seed, its run
identity, its saved state and its pickle, each giving exactly the same run."""

import json
import pickle
import shlex
import subprocess

import pytest

import household_model as hm
from conftest import SMALL, program

STRESSED = dict(SMALL, seed=7, theta=0.5, Phi_max=0.05, Phi_min=0.02, gamma=3, lambda_=1)


def stepped(model, months):
    for _ in range(months):
        model.step()
    return model


def snapshot(model):
    """Everything observable: the series, and every agent's money and links."""
    return (
        model.series(),
        [(h.m, h.w, list(h.connections_typeA), list(h.connections_typeB)) for h in model.Household_list],
        [(f.m, f.w, f.p, f.inv, list(f.connections_typeA)) for f in model.Firm_list],
    )


def quiet(model):
    model.quiet = True
    return model


@pytest.mark.parametrize("order", ["a first", "b first"])
def test_same_seeds_give_the_same_model_whatever_ran_before(order):
    hm.seed_entropy(1)
    noise = quiet(hm.MacroModel(**SMALL))  # draws from the thread's shared stream
    stepped(noise, 2)
    if order == "a first":
        a = quiet(hm.MacroModel(**STRESSED, entropy_seed=99))
        b = quiet(hm.MacroModel(**STRESSED, entropy_seed=99))
    else:
        b = quiet(hm.MacroModel(**STRESSED, entropy_seed=99))
        stepped(noise, 1)
        a = quiet(hm.MacroModel(**STRESSED, entropy_seed=99))
    # Stepped interleaved on one thread: each draws from its own streams only.
    for _ in range(12):
        a.step()
        noise.step()
        b.step()
    assert snapshot(a) == snapshot(b)
    assert a.run_identity == b.run_identity


def test_own_entropy_seed_equals_household_run(tmp_path):
    model = quiet(hm.MacroModel(**STRESSED, entropy_seed=2**80 + 5))
    stepped(model, 6)
    identity = model.run_identity
    assert identity["entropy_seed"] == str(2**80 + 5)
    assert identity["entropy_drawn"] == 0
    assert identity["month"] == 6
    assert identity["parameters"]["theta"] == 0.5
    command = identity["reproduce"].split()
    assert command[0] == "household-run"
    subprocess.run([program("household-run"), *command[1:], "--quiet", "--series", str(tmp_path / "s.csv")],
                   check=True, capture_output=True)
    rows = (tmp_path / "s.csv").read_text().splitlines()[1:]
    assert [float(v) for v in rows[-1].split(",")[1:]] == [model.series(label)[-1] for label in hm.SERIES_LABELS]


def test_models_sharing_the_thread_stream_say_they_cannot_be_remade_alone():
    hm.seed_entropy(3)
    first = hm.MacroModel(**SMALL, streams="thread")
    second = hm.MacroModel(**SMALL, streams="thread")
    assert first.run_identity["entropy_seed"] == second.run_identity["entropy_seed"] == "3"
    assert first.run_identity["entropy_drawn"] == 0
    assert second.run_identity["entropy_drawn"] > 0
    # Each one's later draws depend on the other's: no command remakes either.
    for model in (first, second):
        assert model.run_identity["shared_streams"] is True
        assert model.run_identity["reproduce"] is None


def remade_series(tmp_path, model):
    """The series of the run the model's reproduce command makes."""
    command = shlex.split(model.run_identity["reproduce"])
    assert command[0] == "household-run"
    path = tmp_path / f"remade-{id(model)}.csv"
    subprocess.run([program("household-run"), *command[1:], "--quiet", "--series", str(path)], check=True,
                   capture_output=True)
    rows = [line.split(",") for line in path.read_text().splitlines()[1:]]
    return {label: [float(row[k + 1]) for row in rows] for k, label in enumerate(hm.SERIES_LABELS)}


def test_two_models_stepped_in_one_loop_each_equal_their_own_reproduce_run(tmp_path):
    hm.seed_entropy(12)  # taken by the first model built; the second seeds itself from system entropy
    a = quiet(hm.MacroModel(**STRESSED))
    b = quiet(hm.MacroModel(**dict(STRESSED, seed=8), interventions=["3:household_money*=0.9"]))
    assert a.run_identity["entropy_seed"] == "12"
    assert b.run_identity["entropy_seed"] != "12"
    for _ in range(10):
        a.step()
        b.step()
    for model in (a, b):
        identity = model.run_identity
        assert identity["entropy_drawn"] == 0 and "shared_streams" not in identity
        assert remade_series(tmp_path, model) == model.series()


@pytest.mark.parametrize("streams", ["none", 3, "Thread"])
def test_streams_names_own_or_thread(streams):
    with pytest.raises(ValueError, match="streams must be"):
        hm.MacroModel(**SMALL, streams=streams)
    with pytest.raises(ValueError, match="not both"):
        hm.MacroModel(**SMALL, streams="thread", entropy_seed=4)


@pytest.mark.parametrize("months", [0, 5])
def test_saved_loaded_and_pickled_models_continue_exactly(tmp_path, months):
    original = quiet(stepped(quiet(hm.MacroModel(**STRESSED, entropy_seed=8)), months))
    original.save_state(tmp_path / "state.json")
    loaded = quiet(hm.MacroModel.load_state(tmp_path / "state.json"))
    unpickled = pickle.loads(pickle.dumps(original))
    assert unpickled.quiet
    for model in (original, loaded, unpickled):
        stepped(model, 7)
    assert snapshot(loaded) == snapshot(original)
    assert snapshot(unpickled) == snapshot(original)
    assert loaded.run_identity == original.run_identity


def test_a_state_continues_in_household_run(tmp_path):
    model = quiet(stepped(quiet(hm.MacroModel(**STRESSED, entropy_seed=8)), 4))
    model.save_state(tmp_path / "state.json")
    subprocess.run([program("household-run"), "--resume", str(tmp_path / "state.json"), "--steps", "3",
                    "--quiet", "--series", str(tmp_path / "rest.csv")], check=True, capture_output=True)
    stepped(model, 3)
    rows = (tmp_path / "rest.csv").read_text().splitlines()[1:]
    assert [int(r.split(",")[0]) for r in rows] == [5, 6, 7]
    assert [float(v) for v in rows[-1].split(",")[1:]] == [model.series(label)[-1] for label in hm.SERIES_LABELS]


@pytest.mark.parametrize(
    "text, reason",
    [
        ("", "empty"),
        ("{\"a\": 1}", "not a state file"),
        ("{\"checkpoint\": ", "not complete JSON"),
    ],
)
def test_bad_state_files_raise_value_error(tmp_path, text, reason):
    (tmp_path / "bad.json").write_text(text)
    with pytest.raises(ValueError, match=reason):
        hm.MacroModel.load_state(tmp_path / "bad.json")


def test_entropy_seed_must_be_a_whole_number():
    for bad, error in [(-1, ValueError), (1.5, TypeError), ("3", TypeError), (True, TypeError)]:
        with pytest.raises(error, match="entropy_seed"):
            hm.MacroModel(**SMALL, entropy_seed=bad)
    assert hm.MacroModel(**SMALL, entropy_seed=None).run_identity["entropy_seed"]
    with pytest.raises(TypeError):
        hm.MacroModel(1, 2, entropy_seed=3, bogus=4)
    assert json.dumps(hm.MacroModel(**SMALL, entropy_seed=0).run_identity)
