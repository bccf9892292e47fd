"""household_model: an economy of households and firms, one month per step.

The model (MacroModel) is the same compiled engine as the household-run and
household-sweep programs: a model built and stepped here with the same
parameters and seeds gives exactly the same series.

    import household_model as hm
    hm.seed_entropy(7)                      # the calling thread's entropy generator
    model = hm.MacroModel(init_households=500, seed=3)
    for _ in range(120):
        model.step()                        # releases the GIL
    model.series("Mean Price")              # a list, one value per step
    model.series_frame()                    # all sixteen series (pandas)

Sweeps: household_model.sweep(description, executor=None) runs every run of a sweep
description (the same JSON as household-sweep's) and returns a long DataFrame.

Output: the firms' price-change lines written while stepping, and the savings
listing of get_household_savings(), go to Python's sys.stdout (set
model.quiet = True to drop the price-change lines).
"""

from ._core import (
    PARAMETER_NAMES,
    SERIES_LABELS,
    FileError,
    Firm,
    FirmList,
    Household,
    HouseholdList,
    MacroModel,
    ParameterError,
    SweepError,
    __version__,
    parameter_defaults,
    seed_entropy,
)
from ._sweep import run_task, sweep, sweep_plan

__all__ = [
    "MacroModel",
    "Household",
    "Firm",
    "HouseholdList",
    "FirmList",
    "ParameterError",
    "SweepError",
    "FileError",
    "PARAMETER_NAMES",
    "SERIES_LABELS",
    "parameter_defaults",
    "seed_entropy",
    "sweep",
    "sweep_plan",
    "run_task",
    "__version__",
]
