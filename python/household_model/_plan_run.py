"""model_for_run: the model of one run of a sweep plan, built exactly as the
sweep builds it (the run's 20 parameters, its variants and their own
parameters, and streams of its own seeded with
its entropy seed), so that stepping it the sweep's number of months gives
that run's series.

A plan's seeds must reach it as ints. DataFrame.iterrows() and plan.loc[i]
give a row as one Series of one dtype, and a plan row mixes ints, floats and
uint64 entropy seeds, so they turn every value into a float: an entropy seed
above 2**53 then names another seed, and the model would make another run.
Such a row is refused; plan.itertuples(), plan.to_dict("records") and
model_for_run(plan, label) keep each column's type.
"""

import json
import numbers
from collections.abc import Mapping

from . import _core

_SEEDS = ("seed", "entropy_seed")
_ROW_ADVICE = ("DataFrame.iterrows() and plan.loc[label] turn a plan row's ints into floats; take rows from "
               "plan.itertuples() or plan.to_dict('records'), or call model_for_run(plan, label)")


def model_for_run(row, label=None, measures=None):
    """The model of one run of a sweep plan (household_model.sweep_plan), at month 0.

    model_for_run(plan, label) takes the row with index `label` of the plan;
    model_for_run(row) takes a row from plan.itertuples() or
    plan.to_dict("records") (any mapping or named tuple with the 20 parameters
    and entropy_seed; run and replicate are not needed). The model has
    streams of its own seeded with the row's entropy seed and is quiet (a
    sweep keeps no price-change lines), so model.run(steps) gives exactly the
    series the sweep gives that run. measures: the measures to record
    ("all" or a list of names, as MacroModel takes them); left out,
    model_for_run(plan, label) records the plan's sweep's measures, so
    series_frame() then has the columns the sweep keeps for the run.

    Raises TypeError for a row whose seed or entropy_seed is not an int (a
    row from iterrows() or plan.loc[label], whose ints became floats),
    KeyError for a label the plan does not have, and ValueError for a row
    without a parameter's column.
    """
    values = _row_values(row, label)
    missing = [name for name in (*_core.PARAMETER_NAMES, "entropy_seed") if name not in values]
    if missing:
        raise ValueError(f"model_for_run(): the row has no {', '.join(missing)} column; give a row of "
                         f"household_model.sweep_plan()")
    for name in _SEEDS:
        value = values[name]
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"model_for_run(): the row's {name} is {value!r} ({type(value).__name__}), not an "
                            f"int: {_ROW_ADVICE}")
    # Only the parameters away from their defaults are passed, so that the
    # warning for a parameter no rule reads comes only where the sweep set one.
    defaults = _core.parameter_defaults()
    parameters = {name: values[name] for name in _core.PARAMETER_NAMES if values[name] != defaults[name]}
    # A variant's own parameters, in the rows of the runs whose variants read them.
    for name in _core.VARIANT_PARAMETER_NAMES:
        value = values.get(name) if hasattr(values, "get") else None
        if isinstance(value, numbers.Real) and value == value:  # not missing (NaN in a mixed plan)
            parameters[name] = value
    if measures is None and label is not None:
        text = getattr(row, "attrs", {}).get("sweep")
        measures = json.loads(text).get("measures") if text else None
    schedule = values.get("interventions") if hasattr(values, "get") else None
    interventions = schedule.split(";") if isinstance(schedule, str) and schedule else None
    model = _core.MacroModel(**parameters, entropy_seed=int(values["entropy_seed"]), measures=measures,
                             interventions=interventions, variants=_row_variants(values))
    model.quiet = True
    return model


def _row_variants(values):
    """The run's rule variants: the plan's "variants" column (names joined by
    "+", or "none"), which a plan has when its sweep uses variants; else none."""
    text = values.get("variants")
    if isinstance(text, str) and text != "none":
        return text.split("+")
    return []


def _row_values(row, label):
    if label is not None:
        if not hasattr(row, "columns") or not hasattr(row, "at"):
            raise TypeError(f"model_for_run(plan, label) needs a plan DataFrame, got {type(row).__name__}")
        if label not in row.index:
            raise KeyError(f"model_for_run(): the plan has no row {label!r}")
        # Column by column, each value keeps its column's type.
        return {name: _plain(row.at[label, name]) for name in row.columns}
    if isinstance(row, tuple) and hasattr(row, "_asdict"):
        return {name: _plain(value) for name, value in row._asdict().items()}
    if isinstance(row, Mapping) or (hasattr(row, "keys") and hasattr(row, "__getitem__")):
        return {name: _plain(row[name]) for name in row.keys()}
    raise TypeError(f"model_for_run() takes a plan row (a mapping or a named tuple) or a plan and a label, "
                    f"got {type(row).__name__}")


def _plain(value):
    """A NumPy scalar as the Python int or float it holds; other values as they are."""
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return int(value)
    if isinstance(value, numbers.Real) and not isinstance(value, bool) and hasattr(value, "item"):
        return float(value)
    return value
