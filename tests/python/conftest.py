"""Shared fixtures: the built programs, small, quick model settings, and
the optional modules some tests need (required when HM_REQUIRE_ALL is on)."""

import importlib
import os
import pathlib
import subprocess

import pytest

BINARY_DIR = pathlib.Path(os.environ.get("HM_BINARY_DIR", "build"))

# CMake's spellings of a switch, as HM_REQUIRE_ALL is given to the build.
_ON = {"1", "on", "yes", "true", "y"}
_OFF = {"", "0", "off", "no", "false", "n"}


def modules_required():
    """True when HM_REQUIRE_ALL is on: a test whose module is missing then fails instead of skipping.

    The build passes it to the tests when configured with -DHM_REQUIRE_ALL=ON; a
    value that is not a switch fails the test naming it."""
    value = os.environ.get("HM_REQUIRE_ALL", "")
    if value.strip().lower() in _ON:
        return True
    if value.strip().lower() in _OFF:
        return False
    pytest.fail(f"HM_REQUIRE_ALL must be ON or OFF (or 1 or 0), got {value!r}", pytrace=False)


def require_module(name, package):
    """The module `name`; skips the test (or the file, at module level) when it
    cannot be imported, or fails it naming the Debian package when
    HM_REQUIRE_ALL is on."""
    try:
        return importlib.import_module(name)
    except ImportError as error:
        message = f"cannot import {name} ({error}); Debian: apt-get install {package}"
        if modules_required():
            pytest.fail(f"{message} (HM_REQUIRE_ALL is on)", pytrace=False)
        pytest.skip(message, allow_module_level=True)

# Small models so that every test stays quick.
SMALL = {"init_households": 120, "init_firms": 15, "num_typeA": 4}

SMALL_SWEEP = {
    "steps": 10,
    "base": {"init_households": 60, "init_firms": 12},
    "grid": {"num_typeA": [3, 5], "delta": [0.019, 0.05]},
    "replicates": 2,
    "entropy_seed": 2024,
}


def program(name):
    path = BINARY_DIR / "apps" / name
    if not path.exists():
        pytest.fail(f"{path} is missing; build the project first (HM_BINARY_DIR={BINARY_DIR})")
    return str(path)


def household_run(args):
    """Runs household-run; returns its standard output."""
    done = subprocess.run([program("household-run"), *args], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def household_sweep(args):
    done = subprocess.run([program("household-sweep"), *args], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done
