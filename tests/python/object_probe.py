"""Runs calls on household_model objects in a process of its own, for tests
whose faults would crash the interpreter: the test reads what this prints, and
a crash shows as the last call begun with no outcome after it.

Reads one JSON object from standard input:

    {"class": NAME, "make": "new" | "pickle", "calls": [[ATTRIBUTE, ARGS or null], ...]}
        builds a bare NAME of household_model._core (NAME.__new__(NAME), or
        unpickling a pickle that only makes the object) and, for each call,
        reads the attribute and, unless ARGS is null, calls it with ARGS;
        "pickle:P" pickles the object with protocol P; "repr" takes its repr
        (the outcome is then "ok <repr>").
    {"model_round_trips": [KEY, ...], "months": [BEFORE, AFTER]}
        pickles or copies a small stepped model (KEY: a protocol number,
        "copy" or "deepcopy"), steps the copy and the original AFTER more
        months and says whether their exact states are the same.

Prints "begin KEY" before each case and "outcome KEY TEXT" after it, TEXT
being "ok", "same", "differs" or "<exception type>: <message>".
"""
import copy
import json
import pickle
import sys

import household_model as hm
from household_model import _core


def bare(name, make):
    cls = getattr(_core, name)
    if make == "new":
        return cls.__new__(cls)
    # A pickle that makes the object (NEWOBJ) and never gives it a state.
    return pickle.loads(b"c" + cls.__module__.encode() + b"\n" + name.encode() + b"\n)\x81.")


def report(key, run):
    print("begin", key, flush=True)
    try:
        text = run()
    except Exception as error:  # every outcome is reported, not raised
        text = f"{type(error).__name__}: {error}"
    print("outcome", key, text, flush=True)


def call(obj, attribute, args):
    if attribute == "repr":
        return "ok " + repr(obj)
    if attribute.startswith("pickle:"):
        pickle.dumps(obj, protocol=int(attribute.split(":")[1]))
        return "ok"
    value = getattr(obj, attribute)
    if args is not None:
        value(*args)
    return "ok"


def round_trip(key, before, after):
    model = hm.MacroModel(init_households=20, init_firms=10, entropy_seed=5)
    model.quiet = True
    model.run(before)
    if key == "copy":
        other = copy.copy(model)
    elif key == "deepcopy":
        other = copy.deepcopy(model)
    else:
        other = pickle.loads(pickle.dumps(model, protocol=int(key)))
    model.run(after)
    other.run(after)
    same = other.quiet and model.__getstate__() == other.__getstate__() and model.series() == other.series()
    return "same" if same else "differs"


def main():
    spec = json.load(sys.stdin)
    if "model_round_trips" in spec:
        before, after = spec["months"]
        for key in spec["model_round_trips"]:
            report(key, lambda key=key: round_trip(key, before, after))
        return
    obj = bare(spec["class"], spec["make"])
    for attribute, args in spec["calls"]:
        report(attribute, lambda attribute=attribute, args=args: call(obj, attribute, args))


if __name__ == "__main__":
    main()
