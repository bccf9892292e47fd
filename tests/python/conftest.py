"""Shared fixtures: the built programs and small, quick model settings."""

import os
import pathlib
import subprocess

import pytest

BINARY_DIR = pathlib.Path(os.environ.get("HM_BINARY_DIR", "build"))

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
