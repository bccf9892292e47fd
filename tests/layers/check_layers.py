#!/usr/bin/env python3
"""Checks that every source file includes only from its own layer and the
layers below it, so that an upward include fails a test instead of quietly
tying a lower layer to a higher one.

    toolkit  <- economy <- observe <- runner, sweep, dashboard <- apps, python

Usage: check_layers.py SOURCE_ROOT. Prints each offending include as
FILE:LINE: LAYER includes LAYER/... and exits 1; exits 0 when there is none."""
import pathlib
import re
import sys

# What each folder may include from (besides the standard and the external
# libraries, included with <...>).
ALLOWED = {
    "src/toolkit": {"toolkit"},
    "src/economy": {"toolkit", "economy"},
    "src/observe": {"toolkit", "economy", "observe"},
    "src/runner": {"toolkit", "economy", "observe", "runner"},
    "src/sweep": {"toolkit", "economy", "observe", "sweep"},
    "src/dashboard": {"toolkit", "economy", "observe", "dashboard"},
    "apps": {"toolkit", "economy", "observe", "runner", "sweep", "dashboard"},
    "python/src": {"toolkit", "economy", "observe", "sweep"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
LAYERS = {"toolkit", "economy", "observe", "runner", "sweep", "dashboard"}


def offences(root):
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).glob("*.[ch]pp")):
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
                match = INCLUDE.match(line)
                if match and match.group(1) in LAYERS and match.group(1) not in allowed:
                    yield f"{path.relative_to(root)}:{number}: {folder} includes {match.group(1)}/..."


def main():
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
