"""Sweeps from Python: the runs of a sweep description, made here or by any
concurrent.futures-style executor, gathered into one long DataFrame.

A sweep description is the JSON object household-sweep reads (steps, base,
grid or points or neither, replicates, entropy_seed, series), given as a dict
or as the path of a JSON file. Every run is made exactly as household-sweep
makes it, so the DataFrame holds the same numbers as the program's series.csv;
a run that fails is reported in the DataFrame (status and message) and the
other runs go on.
"""

import functools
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


def _one_line(text):
    """Text for a one-line message, escaped by the compiled core's one escaper."""
    return _core.one_line_text(_encodable(text))


def _folder_path(out):
    """out= as the text of the folder's path. A NUL would end the name in the C
    library, so that another folder was written; the compiled core takes the
    path as UTF-8, which holds no surrogate. Either raises ValueError naming the
    path, before anything is made."""
    path = os.fspath(out)
    if not isinstance(path, str):
        raise TypeError(f"sweep() out= needs a text path, got {type(path).__name__}")
    if "\0" in path:
        raise ValueError(f"sweep() out= path {_one_line(repr(path))} holds a NUL character, which no file name holds")
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"sweep() out= path {_one_line(repr(path))} holds a surrogate, which no UTF-8 text "
                         "holds") from None
    return path


def _encodable(text):
    """`text` with anything UTF-8 cannot hold (a lone surrogate) as a backslash escape."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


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
    return _sweep_text_and_design(description)[0]


def _sweep_text_and_design(description):
    """(canonical text, design request or None) of a sweep given as a mapping
    or a file path: a sensitivity design ("design") is replaced by its points
    through household-sweep's own expansion, whose request (design, analysis,
    outcomes) comes back as JSON text."""
    if isinstance(description, (str, os.PathLike)):
        # Checked before opening: opening a named pipe waits for a writer.
        problem = _core.not_regular_file(os.fspath(description))
        if problem is not None:
            raise ValueError(f"the sweep file {problem}")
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
    text, design = _core.expand_sweep_design(text)
    canonical = _core.canonical_sweep(text)
    for warning in _core.sweep_warnings(text):
        # Points at the caller of sweep() or sweep_plan().
        warnings.warn(warning, UserWarning, stacklevel=3)
    return canonical, design


def _runs_csv_message(text):
    """A message on one line as runs.csv keeps it (the compiled core's escaper, backslashes escaped too)."""
    return _core.one_line_field(_encodable(text))


def _failure_message(error):
    if isinstance(error, MemoryError):
        return "out of memory (std::bad_alloc)"
    text = str(error)
    return _runs_csv_message(text if text else type(error).__name__)


def run_task(sweep_text, run, reporters=None):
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
        if reporters:
            series, wall_seconds = _run_with_reporters(core, sweep_text, run, reporters), None
        else:
            series, wall_seconds = core.sweep_run(sweep_text, run)
    except Exception as error:  # any failure of this run; the sweep goes on
        return run, None, time.monotonic() - start, _failure_message(error)
    return run, series, time.monotonic() - start if wall_seconds is None else wall_seconds, None


def _run_with_reporters(core, sweep_text, run, reporters):
    """The run's kept series, then each reporter's values: the model built as
    household-sweep builds it, stepped here so that the reporters see it after
    each month (where the run runs: a worker, a process)."""
    plan = json.loads(sweep_text)
    model = core.sweep_run_model(sweep_text, run)
    model.run(plan["steps"], reporters=dict(reporters))
    frame = model.series_frame()
    return [frame[label].tolist() for label in plan["series"] + plan.get("measures", []) + list(reporters)]



def run_outcome(sweep_text, run, folder=None):
    """Makes run `run` as household-sweep makes it: the task that
    sweep(out=...) hands to an executor. Returns (run, series, wall_seconds,
    message) like run_task, but the message of a failed run is the program's
    own text, before the escapes runs.csv applies to it. folder: the sweep
    folder (an absolute path), where a sweep with panels writes the run's."""
    import household_model._core as core

    series, wall_seconds, message = core.sweep_run_outcome(sweep_text, run, folder)
    return run, series, wall_seconds, message


def _plan_frame(plan):
    import pandas

    rows = []
    # A sweep with rule variants anywhere gets a "variants" column (names joined by "+", or "none").
    with_variants = any(entry["variants"] != "none" for entry in plan["runs"])
    for entry in plan["runs"]:
        row = {"run": entry["run"], "replicate": entry["replicate"]}
        row.update(entry["parameters"])
        row["entropy_seed"] = entry["entropy_seed"]
        if "interventions" in entry:
            row["interventions"] = entry["interventions"]  # as runs.csv has them: texts joined by ';'
        if with_variants:
            row["variants"] = entry["variants"]
        rows.append(row)
    if not rows:
        return pandas.DataFrame(columns=["run", "replicate", *_core.PARAMETER_NAMES, "entropy_seed"])
    frame = pandas.DataFrame(rows)
    # Entropy seeds go up to 2**64 - 1, beyond int64.
    frame["entropy_seed"] = frame["entropy_seed"].astype("uint64")
    return frame


def sweep_plan(description):
    """The runs of a sweep as a DataFrame: run, replicate, the 20 parameters
    (seed is each run's model seed) and entropy_seed, one row per run; for a
    sweep with interventions, each run's as one text (joined by ';'); and
    variants (names joined by "+", or "none") when the sweep uses rule variants.

    entropy_seed is uint64 (seeds go up to 2**64 - 1). Take rows with
    itertuples() or to_dict("records"): iterrows() and plan.loc[label] give a
    row as floats, and a float entropy seed names another run.
    model_for_run(plan, label) builds a run's model from its row (with the
    sweep's measures: plan.attrs["sweep"] is the sweep's canonical JSON)."""
    try:
        import pandas  # noqa: F401
    except ImportError:
        raise ImportError(_PANDAS_MISSING) from None
    text = _sweep_text_and_design(description)[0]
    plan = _plan_frame(_core.sweep_plan(text))
    plan.attrs["sweep"] = text
    return plan


def _as_executor(executor):
    if executor is None:
        return None
    # A distributed.Client's own submit() gives Dask futures; its executor gives
    # concurrent.futures ones, which can be awaited in order of completion.
    if hasattr(executor, "get_executor") and hasattr(executor, "scheduler_info"):
        return executor.get_executor()
    if not callable(getattr(executor, "submit", None)):
        raise TypeError(f"executor must have a submit() method (a concurrent.futures executor or a "
                        f"distributed.Client), got {type(executor).__name__}")
    return executor


def _executor_jobs(executor):
    """How many runs the executor makes at once, for the folder's record; 0 when it does not say."""
    if executor is None:
        return 1
    workers = getattr(executor, "_max_workers", None)
    if isinstance(workers, int) and workers > 0:
        return workers
    client = getattr(executor, "_client", None)
    if client is not None and hasattr(client, "nthreads"):
        try:
            return max(0, int(sum(client.nthreads().values())))
        except Exception:  # the cluster cannot tell now; the record says 0
            return 0
    return 0


def _finished(task, text, runs, executor):
    """Yields (run, outcome) for each run, where outcome is (True, task's
    result) or (False, the exception the task raised): in run order without an
    executor, in order of completion with one (in order of submission when its
    futures are not concurrent.futures futures). Tasks not yet started are
    cancelled when the caller stops early."""
    if executor is None:
        for run in runs:
            try:
                result = task(text, run)
            except Exception as error:  # the task itself failed; the sweep goes on
                yield run, (False, error)
            else:
                yield run, (True, result)
        return
    import concurrent.futures

    futures = {}
    try:
        for run in runs:
            futures[executor.submit(task, text, run)] = run
        if all(isinstance(future, concurrent.futures.Future) for future in futures):
            order = concurrent.futures.as_completed(futures)
        else:
            order = list(futures)
        for future in order:
            try:
                result = future.result()
            except Exception as error:  # the task was lost (a worker died, ...)
                yield futures[future], (False, error)
            else:
                yield futures[future], (True, result)
    finally:
        for future in futures:
            future.cancel()


def _exception_text(error):
    if isinstance(error, MemoryError):
        return "out of memory (std::bad_alloc)"
    text = str(error)
    return text if text else type(error).__name__


def _check_session_options(out, max_runs, retry_failed):
    if out is None:
        if max_runs is not None or retry_failed:
            raise ValueError("max_runs and retry_failed apply to a sweep folder; give out=DIR")
        return
    if max_runs is not None:
        if isinstance(max_runs, bool) or not hasattr(max_runs, "__index__") or max_runs.__index__() < 1:
            raise ValueError(f"max_runs must be a whole number >= 1, got {max_runs!r}")


def sweep(description, executor=None, *, out=None, progress=True, max_runs=None, retry_failed=False,
          reporters=None):
    """Runs every run of a sweep and returns its series as a long DataFrame.

    Columns: run, replicate, the design's columns: its parameters (the grid's in the
    description's order, or every parameter named in any point, in order of
    first appearance; none for replicates only), then "variants" and
    "interventions" (a point's own, texts joined by ';') when the points vary
    them, step (from 1), the kept series, then status ("ok" or "failed") and message (empty, or why the run
    failed, on one line). One row per run and step, ordered by run then step,
    whatever made the runs. A run that fails (any exception while its model
    is built or stepped, such as a ResultError when an indicator becomes NaN
    or infinite) does not stop the sweep: it has a single row, with step 0,
    no series values (NaN) and its message, a RuntimeWarning names it, and
    frame.attrs["failed_runs"] maps each failed run to its message.

    frame.attrs["runs"] is the runs table: one row per run with run,
    replicate, all 20 parameters (seed is the run's model seed),
    entropy_seed, wall_seconds, status and message (with interventions, then
    variants, when the sweep has them), the same table as the folder's
    runs.csv. frame.attrs["sweep"] is the sweep's canonical JSON.

    executor: None makes the runs one after another in this thread (the GIL
    is released while a model steps). Otherwise any concurrent.futures-style
    executor with submit(): a ProcessPoolExecutor, a ThreadPoolExecutor (each
    thread has its own generators), a Dask cluster's executor
    (client.get_executor()) or a distributed.Client itself; one task per run.

    out: a folder to write as household-sweep writes it (series.csv, runs.csv,
    sweep.json), with the same code, so both make the same files. Runs are
    appended as they finish; a folder left by an interrupted session, of this
    function or of the program, is resumed: only its missing runs are made.
    The frame then holds every run the folder holds. max_runs stops after
    that many runs of this session (call again to go on); retry_failed makes
    the runs recorded as failed again. A folder holding another sweep raises
    OSError (SweepFolderError) naming the field that differs.

    A sweep with "panel" writes each run's agent panel into the folder, so
    it needs out (ValueError without it).

    progress: True (the default) shows the runs done on standard error, as a
    tqdm bar when tqdm is installed, otherwise one line per finished run;
    False is silent.

    A description with a sensitivity "design" (household_model.saltelli_design()
    and morris_design() as household-sweep reads them) is expanded into its
    points exactly as household-sweep expands it; frame.attrs["design"] is
    then its request (design, analysis, outcomes) as JSON text, and a folder
    (out=) gets design.json and, once every run is done, sensitivity.csv.

    reporters: a dict of name -> function of a run's model returning a number,
    called after each month where the run runs (so with a process pool or Dask
    the functions must pickle: define them at a module's top level); each one's
    values are a column after the series, and frame.attrs["reporters"] names
    them. They only read the models: every run is the same with or without.
    Not with out= (a folder's series.csv has the program's columns only).

    A bad description raises ValueError naming the field (TypeError when it
    is not a dict or a path).
    """
    try:
        import numpy  # noqa: F401
        import pandas  # noqa: F401
    except ImportError:
        raise ImportError(_PANDAS_MISSING) from None
    _check_session_options(out, max_runs, retry_failed)
    reporters = _check_reporters(reporters, out)
    text, design = _sweep_text_and_design(description)
    if out is None and "panel" in json.loads(text):
        raise ValueError('the sweep asks for agent panels ("panel"), which are written into its folder '
                         '(DIR/panels/run-R/); give out=DIR')
    plan = _core.sweep_plan(text)
    executor = _as_executor(executor)
    if out is not None:
        frame = _sweep_into_folder(description, text, design, plan, executor, _folder_path(out), progress, max_runs,
                                   retry_failed)
        if design is not None:
            frame.attrs["design"] = design
        return frame

    from ._progress import SweepProgress

    runs = plan["runs"]
    failures = {}
    by_run = {}
    walls = {}
    task = run_task
    if reporters:
        import functools
        task = functools.partial(run_task, reporters=reporters)
        plan = dict(plan, series=plan["series"] + list(reporters))
    meter = SweepProgress(len(runs), 0, progress)
    try:
        for run, (ok, value) in _finished(task, text, [e["run"] for e in runs], executor):
            if ok:
                _, series, wall_seconds, message = value
            else:
                series, wall_seconds, message = None, 0.0, _failure_message(value)
            walls[run] = wall_seconds
            if message is None:
                by_run[run] = series
            else:
                failures[run] = message
                _warn_failed(run, message)
            meter.run_finished()
    finally:
        meter.close()
    frame = _series_frame(plan, by_run, failures)
    runs_table = _plan_frame(plan)
    runs_table["wall_seconds"] = [float(walls[e["run"]]) for e in runs]
    runs_table["status"] = ["failed" if e["run"] in failures else "ok" for e in runs]
    runs_table["message"] = [failures.get(e["run"], "") for e in runs]
    frame.attrs["sweep"] = text
    frame.attrs["failed_runs"] = failures
    frame.attrs["runs"] = runs_table
    if design is not None:
        frame.attrs["design"] = design
    if reporters:
        frame.attrs["reporters"] = list(reporters)
    return frame


def _check_reporters(reporters, out):
    """The reporters= dict, checked: text names and callables."""
    if reporters is None:
        return None
    if not isinstance(reporters, Mapping):
        raise TypeError(f"reporters must be a dict of name -> function of the model, got {type(reporters).__name__}")
    for name, function in reporters.items():
        if not isinstance(name, str) or not callable(function):
            raise TypeError(f"reporters: {name!r} must name a function of the model")
    if reporters and out is not None:
        raise ValueError("reporters= goes with a sweep made into a frame: a folder's series.csv has the program's "
                         "columns only")
    return dict(reporters) or None


def _warn_failed(run, message):
    # Points at the caller of sweep().
    warnings.warn(f"sweep run {run} failed: {message}", RuntimeWarning, stacklevel=3)


def _series_frame(plan, by_run, failures):
    """The long table of the runs in by_run (series) and failures (messages), in run order."""
    import numpy
    import pandas

    runs = [e for e in plan["runs"] if e["run"] in by_run or e["run"] in failures]
    steps = plan["steps"]
    # Rows per run: `steps` for a run that went well, one for a failed run.
    counts = numpy.array([1 if e["run"] in failures else steps for e in runs], dtype=numpy.int64)
    columns = {
        "run": numpy.repeat(numpy.array([e["run"] for e in runs], dtype=numpy.int64), counts),
        "replicate": numpy.repeat(numpy.array([e["replicate"] for e in runs], dtype=numpy.int64), counts),
    }
    for index, (name, kind) in enumerate(zip(plan["columns"], plan["column_kinds"])):
        # "text": the rule variants, names joined by "+" (or "none").
        dtype = numpy.int64 if kind == "whole" else object if kind == "text" else numpy.float64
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
    return pandas.DataFrame(columns)


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def _sweep_into_folder(description, text, design, plan, executor, out, progress, max_runs, retry_failed):
    import sys

    from ._progress import SweepProgress

    record = os.path.join(out, "sweep.json")
    if isinstance(description, (str, os.PathLike)) and _same_file(description, record):
        raise ValueError(f"the sweep file '{_one_line(os.fspath(description))}' is where the folder keeps its "
                         f"record; give another out= folder or rename the sweep file")
    folder = _core.SweepFolder(out, text, _executor_jobs(executor), bool(retry_failed))
    try:
        missing = folder.missing_runs()
        if max_runs is not None:
            missing = missing[:max_runs.__index__()]
        meter = SweepProgress(folder.total_runs, folder.runs_done, progress)
        try:
            task = run_outcome
            if "panel" in json.loads(text):
                task = functools.partial(run_outcome, folder=os.path.abspath(out))
            for run, (ok, value) in _finished(task, text, missing, executor):
                if ok:
                    _, series, wall_seconds, message = value
                else:
                    series, wall_seconds, message = None, 0.0, _exception_text(value)
                if message is None:
                    folder.append_run(run, series, wall_seconds)
                else:
                    if not folder.append_failed_run(run, wall_seconds, message):
                        message += " (not recorded: runs.csv has no status column; the run stays missing)"
                    _warn_failed(run, _runs_csv_message(message))
                meter.run_finished()
        finally:
            meter.close()
    except KeyboardInterrupt:
        _close_quietly(folder)
        print(f"household_model.sweep: interrupted; {_folder_runs_done(out)} of {plan['total_runs']} runs done in "
              f"{_one_line(out)}; call sweep() again with the same out= to go on", file=sys.stderr)
        raise
    except BaseException:
        _close_quietly(folder)
        raise
    complete = folder.complete
    folder.close()
    if design is not None:  # design.json, as household-sweep keeps a sensitivity design's request
        _core.write_sweep_design(out, design)
    if complete:  # summary.csv and report.html, as household-sweep writes them when a sweep ends
        _core.write_sweep_summary(out)
        if design is not None:  # then sensitivity.csv, and the report again with its chart
            _core.analyse_sweep_design(out)
            _core.write_sweep_summary(out)
    return _folder_frame(out, plan, text)


def _close_quietly(folder):
    try:
        folder.close()
    except Exception:  # the error already raised is the one to report
        pass


def _folder_runs_done(out):
    """The runs done in a sweep folder, as its sweep.json counts them."""
    try:
        with open(os.path.join(out, "sweep.json"), encoding="utf-8") as file:
            return json.load(file).get("runs_done", 0)
    except (OSError, ValueError):
        return 0


def _read_runs_table(path):
    import pandas

    runs = pandas.read_csv(path, float_precision="round_trip", keep_default_na=False,
                           dtype={"entropy_seed": "uint64", "status": str, "message": str})
    if "status" not in runs.columns:  # a folder made before runs could fail
        runs["status"] = "ok"
        runs["message"] = ""
    return runs.sort_values("run", kind="stable").reset_index(drop=True)


def _folder_frame(out, plan, text):
    """The long table of a sweep folder's runs (the same table sweep() returns
    for those runs), with the attrs sweep() sets."""
    import pandas

    table = pandas.read_csv(os.path.join(out, "series.csv"), float_precision="round_trip")
    runs = _read_runs_table(os.path.join(out, "runs.csv"))
    failures = {int(run): message for run, status, message in zip(runs["run"], runs["status"], runs["message"])
                if status == "failed"}
    labels = plan["series"]
    by_run = {}
    if len(table):
        table = table.sort_values(["run", "step"], kind="stable")
        values = table[labels].to_numpy(dtype="float64")
        for run, begin, end in _run_bounds(table["run"].to_numpy()):
            by_run[run] = [values[begin:end, k] for k in range(len(labels))]
    frame = _series_frame(plan, by_run, failures)
    frame.attrs["sweep"] = text
    frame.attrs["failed_runs"] = failures
    frame.attrs["runs"] = runs
    return frame


def _run_bounds(run_numbers):
    """(run, begin, end) for each stretch of equal run numbers."""
    import numpy

    if len(run_numbers) == 0:
        return []
    starts = numpy.flatnonzero(numpy.diff(run_numbers)) + 1
    begins = numpy.concatenate([[0], starts])
    ends = numpy.concatenate([starts, [len(run_numbers)]])
    return [(int(run_numbers[b]), int(b), int(e)) for b, e in zip(begins, ends)]
