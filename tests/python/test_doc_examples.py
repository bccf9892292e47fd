"""The Python examples of README.md and docs/experiments.md run as scripts:
each ```python block is written to a file in a scratch folder and run with
the built package on PYTHONPATH, so an example that does not run (a missing
main guard for worker processes, a renamed function) fails here. Sweeps make
fewer months (doc_examples/sitecustomize.py) to stay quick; the block text is
run as written."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
DOCUMENTS = ["README.md", "docs/experiments.md"]
HELPERS = pathlib.Path(__file__).resolve().parent / "doc_examples"


def python_blocks(document):
    text = (SOURCE_DIR / document).read_text(encoding="utf-8")
    return re.findall(r"^```python\n(.*?)^```", text, flags=re.DOTALL | re.MULTILINE)


EXAMPLES = [(document, index, block) for document in DOCUMENTS for index, block in enumerate(python_blocks(document))]


def test_each_document_has_python_examples():
    for document in DOCUMENTS:
        assert python_blocks(document), f"{document} has no ```python block"


@pytest.mark.parametrize("document, index, block", EXAMPLES,
                         ids=[f"{document}:{index + 1}" for document, index, _ in EXAMPLES])
def test_example_runs_as_a_script(tmp_path, document, index, block):
    script = tmp_path / "example.py"
    script.write_text(block, encoding="utf-8")
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(HELPERS), *filter(None, [environment.get("PYTHONPATH")])])
    environment["HM_EXAMPLE_STEPS"] = "6"
    try:
        done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=environment,
                              capture_output=True, text=True, timeout=240, check=False)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"{document} example {index + 1} did not end within {expired.timeout} s:\n"
                    f"{(expired.stderr or b'')[-2000:]!r}")
    assert done.returncode == 0, f"{document} example {index + 1} failed:\n{done.stderr[-3000:]}"


def quick_start_blocks():
    text = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```sh\n(.*?)^```", section, flags=re.DOTALL | re.MULTILINE)


def test_quick_start_runs_as_pasted(tmp_path):
    """The README's quick start after `bash scripts/run`, pasted block by block
    into one shell folder whose build/ is this build: every block ends with
    status 0 and leaves what the text says it does, and the Python snippet
    prints the last row's numbers of the headless run's CSV."""
    blocks = quick_start_blocks()
    assert len(blocks) == 3, "the quick start has a run, a sweep and a Python snippet"
    (tmp_path / "build").symlink_to(os.environ["HM_BINARY_DIR"], target_is_directory=True)
    done = []
    for block in blocks:
        result = subprocess.run(["bash", "-c", block], cwd=tmp_path, capture_output=True, text=True,
                                timeout=240, check=False)
        assert result.returncode == 0, f"quick-start block failed:\n{block}\n{result.stderr[-3000:]}"
        done.append(result)
    run, _, python = done
    assert ("remake with: build/apps/household-run --set init_households=200 --entropy-seed 1 --steps 60"
            in run.stderr), run.stderr
    for name in ["series.csv", "runs.csv", "summary.csv", "report.html"]:
        assert (tmp_path / "first-sweep" / name).is_file(), name
    rows = (tmp_path / "first-run.csv").read_text(encoding="utf-8").splitlines()
    header, last = rows[0].split(","), rows[-1].split(",")
    assert len(rows) == 61
    assert python.stdout.split() == [last[header.index("Employment Rate")], last[header.index("Mean Price")]]
