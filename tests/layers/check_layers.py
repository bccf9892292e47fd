#!/usr/bin/env python3
"""Checks that every source file includes only from its own layer and the
layers below it, so that an upward include fails a test instead of quietly
tying a lower layer to a higher one.

    toolkit  <- economy <- observe <- runner, sweep, dashboard <- apps, python

The sweep layer is split into rooms (folders under src/sweep), ordered the
same way, with the household-sweep program at src/sweep above them all:

    design <- store <- run
              store <- analysis <- report

Usage: check_layers.py SOURCE_ROOT. Prints each offending include as
FILE:LINE: FOLDER includes LAYER/... (LAYER/ROOM/... for a room), and each
folder of src/sweep that has no row below, and exits 1; exits 0 when there is
none. check_layers.py --list prints what each folder may include."""
import pathlib
import re
import sys

# What each folder may include from (besides the standard and the external
# libraries, included with <...>): a layer ("sweep": the whole layer, its
# rooms included) or one room of a layer ("sweep/design").
BELOW_SWEEP = {"toolkit", "economy", "observe"}
ALLOWED = {
    "src/toolkit": {"toolkit"},
    "src/economy": {"toolkit", "economy"},
    "src/observe": {"toolkit", "economy", "observe"},
    "src/runner": {"toolkit", "economy", "observe", "runner"},
    # What a sweep is: its file, baseline, designs, seeds and run plan.
    "src/sweep/design": BELOW_SWEEP | {"sweep/design"},
    # The folder and its tables (sweep.json, runs.csv, series.csv).
    "src/sweep/store": BELOW_SWEEP | {"sweep/design", "sweep/store"},
    # Running the plan into the folder: one run, the worker pool, progress.
    "src/sweep/run": BELOW_SWEEP | {"sweep/design", "sweep/store", "sweep/run"},
    # Tables computed from a folder's rows: summary, effects, outcomes, facts.
    "src/sweep/analysis": BELOW_SWEEP | {"sweep/design", "sweep/store", "sweep/analysis"},
    # report.html and the files a summarised folder gets.
    "src/sweep/report": BELOW_SWEEP | {"sweep/design", "sweep/store", "sweep/analysis", "sweep/report"},
    # The household-sweep program, above every room.
    "src/sweep": BELOW_SWEEP | {"sweep"},
    "src/dashboard": {"toolkit", "economy", "observe", "dashboard"},
    "apps": {"toolkit", "economy", "observe", "runner", "sweep", "dashboard"},
    "python/src": {"toolkit", "economy", "observe", "sweep"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/(?:([A-Za-z0-9_]+)/)?')
LAYERS = {"toolkit", "economy", "observe", "runner", "sweep", "dashboard"}
# Layers split into rooms: "sweep/design/x.hpp" is in the room sweep/design.
ROOMED = {"sweep"}


def included_unit(match):
    layer, room = match.group(1), match.group(2)
    return f"{layer}/{room}" if layer in ROOMED and room else layer


def offences(root):
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).glob("*.[ch]pp")):
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in LAYERS:
                    continue
                unit = included_unit(match)
                if unit not in allowed and match.group(1) not in allowed:
                    yield f"{path.relative_to(root)}:{number}: {folder} includes {unit}/..."
    for layer in sorted(ROOMED):
        base = root / "src" / layer
        if base.is_dir():
            for room in sorted(p for p in base.iterdir() if p.is_dir()):
                folder = room.relative_to(root).as_posix()
                if folder not in ALLOWED:
                    yield f"{folder}: a room the layer check has no row for (give it one in ALLOWED)"


def main():
    if sys.argv[1:] == ["--list"]:
        for folder, allowed in ALLOWED.items():
            print(f"{folder}: {', '.join(sorted(allowed))}")
        return 0
    root = pathlib.Path(sys.argv[1])
    if not (root / "src" / "toolkit").is_dir():
        print(f"check_layers.py: {root} is not the source tree (no src/toolkit)", file=sys.stderr)
        return 2
    found = list(offences(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
