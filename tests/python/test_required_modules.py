"""conftest.require_module: a test whose optional module cannot be imported
skips, or fails naming the Debian package when HM_REQUIRE_ALL is on (the
build passes its option on), and a value of HM_REQUIRE_ALL that is not a
switch fails naming it. Shown on a small test file run by its own pytest."""

import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent

NEEDS_A_MISSING_MODULE = '''
from conftest import require_module

def test_needs_it_inside():
    require_module("hm_module_that_is_not_there", "python3-not-there")

def test_needs_nothing():
    pass
'''

NEEDS_IT_AT_MODULE_LEVEL = '''
from conftest import require_module

require_module("hm_module_that_is_not_there", "python3-not-there")

def test_needs_it():
    pass
'''


@pytest.mark.parametrize("source", [NEEDS_A_MISSING_MODULE, NEEDS_IT_AT_MODULE_LEVEL], ids=["in a test", "module"])
@pytest.mark.parametrize("switch, fails, says", [
    (None, False, "skipped"),
    ("OFF", False, "skipped"),
    ("ON", True, "apt-get install python3-not-there (HM_REQUIRE_ALL is on)"),
    ("1", True, "HM_REQUIRE_ALL is on"),
    ("maybe", True, "HM_REQUIRE_ALL must be ON or OFF (or 1 or 0), got 'maybe'"),
])
def test_a_missing_module_skips_unless_required(tmp_path, source, switch, fails, says):
    (tmp_path / "test_needs.py").write_text(source, encoding="utf-8")
    environment = {key: value for key, value in os.environ.items() if key != "HM_REQUIRE_ALL"}
    if switch is not None:
        environment["HM_REQUIRE_ALL"] = switch
    environment["PYTHONPATH"] = os.pathsep.join([str(HERE), *filter(None, [environment.get("PYTHONPATH")])])
    done = subprocess.run([sys.executable, "-m", "pytest", "-rsfE", "-p", "no:cacheprovider", "test_needs.py"],
                          cwd=tmp_path, env=environment, capture_output=True, text=True, check=False)
    # pytest's status: 1 for a failed test, 2 for a file that failed to load,
    # 5 when the only file was skipped whole.
    assert (done.returncode in (1, 2)) == fails, done.stdout
    assert done.returncode in (0, 1, 2, 5), done.stdout
    assert says in done.stdout
