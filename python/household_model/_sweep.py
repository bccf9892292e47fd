"""Sweeps from Python: the runs of a sweep description, made here or by any
concurrent.futures-style executor, gathered into one long DataFrame.

A sweep description is the JSON object household-sweep reads (steps, base,
grid or points or neither, replicates, entropy_seed, series), given as a dict
or as the path of a JSON file. Every run is made exactly as household-sweep
makes it, so the DataFrame holds the same numbers as the program's series.csv;
a run that fails is reported in the DataFrame (status and message) and the
other runs go on.
"""

import json
import math
import os
import time
import warnings
from collections.abc import Mapping

from . import _core

_PANDAS_MISSING = "household_model.sweep() needs pandas (Debian: apt-get install python3-pandas)"


def _json_default(value):
    # NumPy scalars and the like: anything that is an int or a float underneath.
    if hasattr(value, "__index__"):
        return int(value.__index__())
    if hasattr(value, "__float__") and not isinstance(value, (str, bytes)):
        return float(value)
    raise TypeError(f"a sweep holds numbers, text and lists; got {type(value).__name__}")


_NAMED_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}


def _one_line(text):
    """Text for a one-line message: control characters (C0, DEL, C1) and the
    line and paragraph separators escaped, as the compiled core does."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch in _NAMED_ESCAPES:
            out.append(_NAMED_ESCAPES[ch])
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\x{code:02x}")
        elif 0x80 <= code <= 0x9F or code in (0x2028, 0x2029):
            out.append(f"\\u{code:04x}")
        else:
            out.append(ch)
    return "".join(out)


# As deep as the compiled core reads a sweep file (a sweep needs 3 levels).
_MAX_DEPTH = 64


def _check_finite(value, field, depth=0):
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"{field}: must be a finite number, got {value!r}")
    if isinstance(value, (Mapping, list, tuple)) and depth >= _MAX_DEPTH:
        raise ValueError(f"sweep: the description is nested deeper than {_MAX_DEPTH} levels (a sweep needs 3)")
    if isinstance(value, Mapping):
        for key, item in value.items():
            key = _one_line(str(key))
            _check_finite(item, f"{field}.{key}" if field else key, depth + 1)
    elif isinstance(value, (list, tuple)):
        for index, item in enumerate(value):
            _check_finite(item, f"{field}[{index}]", depth + 1)


def _sweep_text(description):
    """The canonical JSON text of a sweep given as a mapping or a file path.

    Warns (UserWarning) for each parameter it names that no rule reads."""
    if isinstance(description, (str, os.PathLike)):
        with open(description, encoding="utf-8") as file:
            text = file.read()
    elif isinstance(description, Mapping):
        _check_finite(description, "")
        try:
            text = json.dumps(description, default=_json_default, allow_nan=False)
        except TypeError as error:
            raise TypeError(f"sweep description: {_one_line(str(error))}") from None
    else:
        raise TypeError(f"a sweep is a dict or the path of a JSON file, got {type(description).__name__}")
    canonical = _core.canonical_sweep(text)
    for warning in _core.sweep_warnings(text):
        # Points at the caller of sweep() or sweep_plan().
        warnings.warn(warning, UserWarning, stacklevel=3)
    return canonical


def _runs_csv_message(text):
    """A message on one line: backslashes and control characters escaped, as in runs.csv."""
    out = []
    for char in text:
        if char == "\\":
            out.append("\\\\")
        elif char in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[char])
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append(f"\\x{ord(char):02X}")
        else:
            out.append(char)
    return "".join(out)


def _failure_message(error):
    if isinstance(error, MemoryError):
        return "out of memory (std::bad_alloc)"
    text = str(error)
    return _runs_csv_message(text if text else type(error).__name__)


def run_task(sweep_text, run):
    """Makes run `run` of the sweep whose canonical text is `sweep_text`.

    The task an executor runs: a module-level function, so it pickles by
    reference, and it imports the compiled module inside the worker. Returns
    (run, series, wall_seconds, message): series is one list per kept label
    and message None, or, when the run failed, series is None and message
    says why on one line.
    """
    import household_model._core as core

    start = time.monotonic()
    try:
        series, wall_seconds = core.sweep_run(sweep_text, run)
    except Exception as error:  # any failure of this run; the sweep goes on
        return run, None, time.monotonic() - start, _failure_message(error)
    return run, series, wall_seconds, None


def sweep_plan(description):
    """The runs of a sweep as a DataFrame: run, replicate, the 20 parameters
    (seed is each run's model seed) and entropy_seed, one row per run."""
    try:
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING) from None
    plan = _core.sweep_plan(_sweep_text(description))
    rows = []
    for entry in plan["runs"]:
        row = {"run": entry["run"], "replicate": entry["replicate"]}
        row.update(entry["parameters"])
        row["entropy_seed"] = entry["entropy_seed"]
        rows.append(row)
    frame = pandas.DataFrame(rows)
    # Entropy seeds go up to 2**64 - 1, beyond int64.
    frame["entropy_seed"] = frame["entropy_seed"].astype("uint64")
    return frame


def sweep(description, executor=None):
    """Runs every run of a sweep and returns its series as a long DataFrame.

    Columns: run, replicate, the design's parameters (the grid's in the
    description's order, or every parameter named in any point, in order of
    first appearance; none for replicates only), step (from 1), the kept
    series, then status ("ok" or "failed") and message (empty, or why the run
    failed, on one line). One row per run and step, ordered by run then step,
    whatever made the runs. A run that fails (any exception while its model
    is built or stepped, such as a ResultError when an indicator becomes NaN
    or infinite) does not stop the sweep: it has a single row, with step 0,
    no series values (NaN) and its message, a RuntimeWarning names it, and
    frame.attrs["failed_runs"] maps each failed run to its message.

    executor: None makes the runs one after another in this thread (the GIL
    is released while a model steps). Otherwise any concurrent.futures-style
    executor with submit(): a ProcessPoolExecutor, a ThreadPoolExecutor (each
    thread has its own generators), or a Dask cluster's executor
    (distributed.Client(...).get_executor()); one task per run.

    A bad description raises ValueError naming the field (TypeError when it
    is not a dict or a path).
    """
    try:
        import numpy
        import pandas
    except ImportError:
        raise ImportError(_PANDAS_MISSING) from None
    text = _sweep_text(description)
    plan = _core.sweep_plan(text)
    runs = plan["runs"]
    failures = {}
    by_run = {}

    def gather(run, result):
        try:
            _, series, _, message = result()
        except Exception as error:  # the task itself was lost (a worker died, ...)
            series, message = None, _failure_message(error)
        if message is None:
            by_run[run] = series
        else:
            failures[run] = message
            warnings.warn(f"sweep run {run} failed: {message}", RuntimeWarning, stacklevel=3)

    if executor is None:
        for entry in runs:
            gather(entry["run"], lambda run=entry["run"]: run_task(text, run))
    else:
        futures = [(entry["run"], executor.submit(run_task, text, entry["run"])) for entry in runs]
        for run, future in futures:
            gather(run, future.result)

    steps = plan["steps"]
    # Rows per run: `steps` for a run that went well, one for a failed run.
    counts = numpy.array([1 if e["run"] in failures else steps for e in runs], dtype=numpy.int64)
    columns = {
        "run": numpy.repeat(numpy.array([e["run"] for e in runs], dtype=numpy.int64), counts),
        "replicate": numpy.repeat(numpy.array([e["replicate"] for e in runs], dtype=numpy.int64), counts),
    }
    for index, (name, kind) in enumerate(zip(plan["columns"], plan["column_kinds"])):
        dtype = numpy.int64 if kind == "whole" else numpy.float64
        columns[name] = numpy.repeat(numpy.array([e["values"][index] for e in runs], dtype=dtype), counts)
    all_steps = numpy.arange(1, steps + 1, dtype=numpy.int64)
    no_step = numpy.zeros(1, dtype=numpy.int64)
    no_value = numpy.full(1, math.nan)
    columns["step"] = numpy.concatenate(
        [no_step if e["run"] in failures else all_steps for e in runs]
    ) if runs else numpy.array([], dtype=numpy.int64)
    for index, label in enumerate(plan["series"]):
        columns[label] = numpy.concatenate(
            [no_value if e["run"] in failures else numpy.asarray(by_run[e["run"]][index], dtype=numpy.float64)
             for e in runs]
        ) if runs else numpy.array([], dtype=numpy.float64)
    columns["status"] = numpy.repeat(
        numpy.array(["failed" if e["run"] in failures else "ok" for e in runs], dtype=object), counts)
    columns["message"] = numpy.repeat(numpy.array([failures.get(e["run"], "") for e in runs], dtype=object), counts)
    frame = pandas.DataFrame(columns)
    frame.attrs["sweep"] = text
    frame.attrs["failed_runs"] = failures
    return frame
