"""Objects made without their constructor, and pickling, for every class of
the compiled module: a bare object raises TypeError on every method and
property, every pickle protocol either works exactly or raises TypeError, and
nothing crashes the interpreter. Each case runs in object_probe.py's own
process, so a crash fails the test instead of ending pytest."""

import inspect
import json
import os
import pathlib
import pickle
import subprocess
import sys

import pytest

from household_model import _core

PROBE = pathlib.Path(__file__).with_name("object_probe.py")
PROTOCOLS = list(range(pickle.HIGHEST_PROTOCOL + 1))

# Every public attribute of each class with arguments that would suit a built
# object (None: a property). A bare object must refuse each before using them.
CALLS = {
    "MacroModel": {
        "step": [], "run": [1], "run_until": [1], "step_count": None, "current_day": None,
        "total_production": None, "num_households": None, "num_firms": None, "num_typeA": None,
        "parameters": None, "quiet": None, "series": [], "series_frame": [], "measures": [],
        "measure_names": None, "export_data": ["x.xlsx"],
        "get_household_savings": [], "run_identity": None, "variants": None, "save_state": ["x.json"],
        "Household_list": None,
        "Firm_list": None, "households_frame": [], "firms_frame": [], "__getstate__": [],
        "set_parameter": ["theta", 0.5], "apply": ["household_money+=1"], "interventions": None,
    },
    "Household": {
        **dict.fromkeys(["unique_id", "w", "m", "c", "num_typeA", "dividend", "employed", "P", "alpha",
                         "connections_typeA", "connections_typeB"]),
        "__eq__": [0], "__hash__": [],
    },
    "Firm": {
        **dict.fromkeys(["unique_id", "w", "m", "m_buffer", "inv", "inv_min", "inv_max", "d", "mc", "p", "p_min",
                         "p_max", "delta", "Phi_min", "Phi_max", "phi_min", "phi_max", "theta", "lambda_", "gamma",
                         "Theta", "open_position", "to_fire", "num_months_with_open_positions", "daily_produces",
                         "num_months_without_open_positions",
                         "connections_typeA", "connections_typeB"]),
        "__eq__": [0], "__hash__": [],
    },
    "HouseholdList": {"__len__": [], "__getitem__": [0], "__iter__": []},
    "FirmList": {"__len__": [], "__getitem__": [0], "__iter__": []},
    "HouseholdListIterator": {"__iter__": [], "__next__": []},
    "FirmListIterator": {"__iter__": [], "__next__": []},
    "SweepFolder": {
        "missing_runs": [], "runs_done": None, "runs_done_before": None, "runs_failed": None,
        "runs_failed_unrecorded": None, "total_runs": None, "complete": None, "old_layout": None,
        "append_run": [1, [], 0.0], "append_failed_run": [1, 0.0, "x"], "close": [],
    },
}
# Dunder methods each class defines on purpose, besides those in CALLS.
NOT_CALLED = {"__init__", "__new__", "__doc__", "__module__", "__dict__", "__weakref__", "__setstate__",
              "__reduce_ex__", "__reduce__", "__repr__", "__hash__"}


def probe(spec):
    """Runs object_probe.py on `spec`; returns {key: outcome}. A crash fails the test naming its case."""
    done = subprocess.run([sys.executable, str(PROBE)], input=json.dumps(spec), capture_output=True, text=True,
                          check=False)
    outcomes, begun = {}, None
    for line in done.stdout.splitlines():
        word, key, *rest = line.split(" ", 2)
        if word == "begin":
            begun = key
        else:
            outcomes[key] = rest[0] if rest else ""
            begun = None
    assert done.returncode == 0, f"{begun!r} ended the process (status {done.returncode}): {done.stderr[-2000:]}"
    return outcomes


def test_the_table_names_every_public_attribute_of_every_class():
    classes = {name for name, value in vars(_core).items()
               if inspect.isclass(value) and not issubclass(value, BaseException)}
    assert classes == set(CALLS)
    for name, calls in CALLS.items():
        own = {attribute for attribute, value in vars(getattr(_core, name)).items()
               if not isinstance(value, staticmethod) and attribute not in NOT_CALLED}
        assert own == set(calls) - {"__hash__"}, name


@pytest.mark.parametrize("make", ["new", "pickle"])
@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_bare_object_refuses_every_use(name, make):
    calls = [[attribute, args] for attribute, args in CALLS[name].items()]
    calls += [[f"pickle:{protocol}", None] for protocol in PROTOCOLS] + [["repr", None]]
    outcomes = probe({"class": name, "make": make, "calls": calls})
    for attribute, _args in calls:
        outcome = outcomes[attribute]
        if attribute == "repr":  # repr never raises, and says what is wrong where the class defines it
            own_repr = "__repr__" in vars(getattr(_core, name))
            assert outcome.startswith("ok") and (not own_repr or "(not initialised)" in outcome), outcome
        elif attribute.startswith("pickle:"):
            assert outcome.startswith("TypeError: "), (attribute, outcome)
        else:
            assert outcome.startswith("TypeError: ") and "is not initialised" in outcome, (attribute, outcome)
            assert "\n" not in outcome


def test_every_protocol_and_copy_continue_the_model_draw_for_draw():
    keys = [str(protocol) for protocol in PROTOCOLS] + ["copy", "deepcopy"]
    outcomes = probe({"model_round_trips": keys, "months": [3, 4]})
    assert outcomes == dict.fromkeys(keys, "same")


@pytest.mark.parametrize("state, message", [
    ((b"{}",), "not a pickled household_model.MacroModel"),
    (("text", False), "not a pickled household_model.MacroModel"),
    ((b"{}", False), ""),
])
def test_a_bad_pickled_state_raises_instead_of_building(state, message):
    bare = _core.MacroModel.__new__(_core.MacroModel)
    with pytest.raises((TypeError, ValueError), match=message):
        bare.__setstate__(state)
    with pytest.raises(TypeError, match="is not initialised"):
        bare.step()


def test_init_and_setstate_on_a_built_model_raise_instead_of_doing_nothing():
    import household_model as hm

    model = hm.MacroModel(init_households=20, init_firms=5, num_typeA=2)
    state = model.__getstate__()
    for call in (lambda: model.__init__(init_households=30, init_firms=5, num_typeA=2),
                 lambda: model.__setstate__(state)):
        with pytest.raises(TypeError, match="already built changes nothing"):
            call()
    assert model.num_households == 20
    # Building into an object made without a model still works, as unpickling does.
    fresh = hm.MacroModel.__new__(hm.MacroModel)
    fresh.__init__(init_households=30, init_firms=5, num_typeA=2)
    assert fresh.num_households == 30
    assert pickle.loads(pickle.dumps(model)).num_households == 20


@pytest.mark.parametrize("call", [
    lambda hm, m: m.apply("theta=0.5\udc80"),
    lambda hm, m: m.set_parameter("the\udc80ta", 0.5),
    lambda hm, m: hm.MacroModel(init_households=20, init_firms=5, num_typeA=2, interventions=["2:theta\ud800=0.5"]),
], ids=["apply", "set_parameter", "interventions"])
def test_a_lone_surrogate_in_an_intervention_is_a_value_error_naming_it(call):
    import household_model as hm

    model = hm.MacroModel(init_households=20, init_firms=5, num_typeA=2)
    with pytest.raises(ValueError, match="holds a lone surrogate"):
        call(hm, model)
    assert model.interventions == []


@pytest.mark.parametrize("call", ["save_state", "export_data", "load_state"])
def test_a_path_no_file_name_can_be_is_a_value_error_naming_it(tmp_path, monkeypatch, call):
    """A NUL would end the name in the C library, so that another file was read
    or written ('g.json\\0x' would load g.json); a lone surrogate has no bytes in
    the file system's encoding. Both raise ValueError naming the path, as open()
    refuses them; a surrogate that stands for a byte os.listdir could not decode
    is a name like any other."""
    import household_model as hm

    monkeypatch.chdir(tmp_path)
    model = hm.MacroModel(init_households=20, init_firms=5, num_typeA=2)
    model.save_state("g.json")
    use = {"save_state": model.save_state, "export_data": model.export_data,
           "load_state": hm.MacroModel.load_state}[call]
    for path, says in (("g.json\0x", "holds a NUL character"), ("\ud800.json", "holds a lone surrogate")):
        with pytest.raises(ValueError, match=f"{call}\\(\\) path .* {says}"):
            use(path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.json"]
    if call == "save_state":
        model.save_state("\udcff.json")
        assert (tmp_path / os.fsdecode(b"\xff.json")).is_file()
