"""A state file (MacroModel.load_state), a sweep file (sweep, sweep_plan) and a
calibration record given by path must be regular files: a named pipe, with or
without a writer, a folder or a device raises ValueError at once, naming the
path and what it is. Each call runs in a child Python with a deadline, so a
call that waits on a pipe fails its case instead of holding up the suite."""

import os
import subprocess
import sys

import pytest

DEADLINE = 60  # seconds; a call that has not answered by then is waiting on its input

CALLS = {
    "load_state": "hm.MacroModel.load_state(path)",
    "sweep": "hm.sweep(path, out=os.path.join(os.path.dirname(path), 'out'), progress=False)",
    "sweep_plan": "hm.sweep_plan(path)",
    "calibrate": "hm.calibrate(record=path, out=os.path.join(os.path.dirname(path), 'out'))",
}

CHILD = """
import os, sys
import household_model as hm
path = sys.argv[1]
try:
    {call}
except Exception as error:
    print(type(error).__name__, error, sep=": ")
else:
    print("accepted")
"""

KINDS = {
    "pipe_without_writer": "a named pipe",
    "pipe_with_writer": "a named pipe",
    "folder": "a folder",
    "device": "a character device",
}


def make_input(tmp_path, kind):
    path = tmp_path / "input.json"
    if kind.startswith("pipe"):
        os.mkfifo(path)
    elif kind == "folder":
        path.mkdir()
    else:
        return "/dev/null"
    return str(path)


def run_child(call, path):
    try:
        return subprocess.run([sys.executable, "-c", CHILD.format(call=CALLS[call]), path], capture_output=True,
                              text=True, timeout=DEADLINE, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} waited on {path}")


@pytest.mark.parametrize("kind", sorted(KINDS))
@pytest.mark.parametrize("call", sorted(CALLS))
def test_input_that_is_not_a_regular_file_is_refused_at_once(tmp_path, call, kind):
    path = make_input(tmp_path, kind)
    writer = None
    if kind == "pipe_with_writer":
        # Held open for reading and writing so the open never waits; nothing is written.
        writer = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    try:
        done = run_child(call, path)
    finally:
        if writer is not None:
            os.close(writer)
    assert done.returncode == 0, done.stderr
    answer = done.stdout.strip()
    assert answer.startswith(("ValueError: ", "StateError: ")), answer
    assert f"'{path}' is {KINDS[kind]}, not a regular file" in answer
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("call", sorted(CALLS))
def test_regular_file_is_read(tmp_path, call):
    path = tmp_path / "input.json"
    path.write_text("{}", encoding="utf-8")
    done = run_child(call, str(path))
    assert done.returncode == 0, done.stderr
    assert "not a regular file" not in done.stdout
