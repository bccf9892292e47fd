"""household_model: an economy of households and firms, one month per step.

The model (MacroModel) is the same compiled engine as the household-run and
household-sweep programs: a model built and stepped here with the same
parameters and seeds gives exactly the same series.

    import household_model as hm
    hm.seed_entropy(7)                      # the entropy seed of the next model built
    model = hm.MacroModel(init_households=500, seed=3)
    for _ in range(120):
        model.step()                        # releases the GIL
    model.series("Mean Price")              # a list, one value per step
    model.series_frame()                    # all sixteen series (pandas)

The tables: household_model.parameters() lists the 20 parameters (kind,
default, range, meaning, the rules that read each, why the limits are there)
and household_model.indicators() the 16 series (population, field, statistic,
meaning, and what the rules make of each: some lines are flat or straight by
design); household_model.measures() the measures a model records beside them
when built with measures=[...] or "all". Values outside a parameter's range raise ParameterError (a
ValueError); a step whose indicators become NaN or infinite raises
ResultError (a RuntimeError).

    model.run(12).run_until(60)             # more months; both return the model
    model.households_frame()                # one row per agent, one column per field
    model.firms_frame()

Sweeps: household_model.sweep(description, executor=None, out=None) runs every
run of a sweep description (the same JSON as household-sweep's) and returns a
long DataFrame; with out=DIR it writes and resumes the same folder as
household-sweep. sweep_plan() lists a sweep's runs, and model_for_run(plan,
label) builds one of them again (take rows with itertuples(), not
iterrows(), which turns their seeds into floats). latin_hypercube() and
sobol() make a sweep's design points (SciPy); summarise(frame) gives a
sweep's summary, the same table as household-sweep's summary.csv,
outcomes(frame, burn_in) its run-level outcomes (outcomes.csv), and
effects(frame, baseline) each point's paired differences from a baseline
point (effects.csv; with joint=True the cumulative effect and simultaneous
bands over months, effects_joint.csv), effects_test(frame, months) the
test of no effect over those months (effects_test.csv), stylised_facts(frame)
its stylised facts per point with 95% intervals and whether each meets its
expected sign or range (facts.csv; hp_filter() is the Hodrick-Prescott filter
they use);
plot_bands() draws a summary's means and 95% bands (matplotlib).

Sensitivity: saltelli_design() and sobol_indices() give each parameter's
first-order and total Sobol' indices with bootstrap intervals;
morris_design() and morris_indices() screen many parameters by their
elementary effects. calibrate() finds the parameter values whose simulated
moments come closest to target moments (the method of simulated moments).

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
    InterventionError,
    MacroModel,
    ParameterError,
    ResultError,
    StateError,
    SweepError,
    SweepFolderError,
    VariantError,
    __version__,
    intervention_kinds,
    parameter_defaults,
    rule_sets,
    seed_entropy,
    variants,
)
from ._calibrate import CalibrationResult, calibrate
from ._designs import latin_hypercube, sobol
from ._sensitivity import morris_design, morris_indices, saltelli_design, sobol_indices
from ._plan_run import model_for_run
from ._plots import plot_bands
from ._effect_bands import effects_test
from ._summary import effects, hp_filter, outcomes, stylised_facts, summarise
from ._sweep import run_outcome, run_task, sweep, sweep_plan

_PANDAS_MISSING = "{}() needs pandas (Debian: apt-get install python3-pandas)"


def parameters():
    """The 20 model parameters as a DataFrame indexed by name, in constructor order.

    Columns: kind ("whole" or "real"), default, range (the values the model
    accepts), meaning, read_by (the rules that read it; None when no rule
    does, so setting it has no effect) and limits (why the range is what it
    is). This is the engine's own table: MacroModel, household-run and sweep
    files check values against it.
    """
    try:
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING.format("parameters")) from None
    rows = _core._parameter_rows()
    frame = pandas.DataFrame(rows)
    # Whole defaults stay ints beside the reals.
    frame["default"] = pandas.Series([row["default"] for row in rows], dtype=object)
    return frame.set_index("name")


def indicators():
    """The 16 indicator series as a DataFrame indexed by label, in collection order.

    Columns: population ("households" or "firms"), field (the agent field
    read), statistic ("sum", "mean", "minimum", "maximum" or "share"),
    meaning, and properties: what the rules make of the series (for example
    "Firm Liquidity" is 0 after every month and the open-position series only
    climb), so that a flat or straight line is not taken for a fault; lowest
    and highest: the range the rules keep the series in whatever the draws
    (-inf and inf where they set no bound; "Employment Rate" 0 and 1).
    """
    try:
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING.format("indicators")) from None
    return pandas.DataFrame(_core._indicator_rows()).set_index("label")


def measures():
    """The measures a run can record beside the indicators, as a DataFrame indexed by name.

    Columns: meaning and formula (how it is computed), in column order: the
    order that series_frame(), household-run --measures and sweeps give them.
    MacroModel(measures=[...] or "all") and a sweep's "measures" field take
    these names.
    """
    try:
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING.format("measures")) from None
    return pandas.DataFrame(_core._measure_rows()).set_index("name")


__all__ = [
    "MacroModel",
    "Household",
    "Firm",
    "HouseholdList",
    "FirmList",
    "ParameterError",
    "ResultError",
    "SweepError",
    "FileError",
    "StateError",
    "SweepFolderError",
    "InterventionError",
    "VariantError",
    "PARAMETER_NAMES",
    "SERIES_LABELS",
    "parameter_defaults",
    "parameters",
    "indicators",
    "measures",
    "variants",
    "intervention_kinds",
    "rule_sets",
    "seed_entropy",
    "sweep",
    "sweep_plan",
    "model_for_run",
    "summarise",
    "outcomes",
    "effects",
    "effects_test",
    "stylised_facts",
    "hp_filter",
    "run_task",
    "run_outcome",
    "latin_hypercube",
    "sobol",
    "saltelli_design",
    "sobol_indices",
    "morris_design",
    "morris_indices",
    "calibrate",
    "CalibrationResult",
    "plot_bands",
    "__version__",
]
