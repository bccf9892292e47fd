"""Installs household_model from this checkout by building its compiled part
with the project's CMake build (Debian's pybind11-dev, python3-dev, cmake,
ninja-build, a C++20 compiler, libxlsxwriter-dev, nlohmann-json3-dev,
libboost-dev, libssl-dev):

    pip install --no-build-isolation --no-index ./python      (-v shows the build)

Only the engine and the module are configured (HM_PYTHON_ONLY), so neither
the test libraries nor the dashboard are needed. The build happens outside
the checkout, in a cache folder kept for quicker rebuilds:
$HM_PIP_BUILD_DIR if set, else $XDG_CACHE_HOME/household_model (or
~/.cache/household_model) / build-<checkout>-<Python ABI>, or a temporary
folder when no cache folder can be made. HM_BUILD_JOBS sets the build's
parallel jobs (default: the number of cores).
"""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*household_model\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else "0"


def build_root():
    """Where the build happens: never inside the checkout."""
    override = os.environ.get("HM_PIP_BUILD_DIR")
    if override:
        return pathlib.Path(override).resolve()
    key = hashlib.sha256(str(ROOT).encode()).hexdigest()[:12]
    abi = (sysconfig.get_config_var("EXT_SUFFIX") or "").strip(".").replace(".so", "") or sys.implementation.cache_tag
    cache = pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache")
    folder = cache / "household_model" / f"build-{key}-{abi}"
    try:
        folder.mkdir(parents=True, exist_ok=True)
        probe = folder / ".writable"
        probe.write_text("", encoding="utf-8")
        probe.unlink()
        return folder
    except OSError:
        return pathlib.Path(tempfile.mkdtemp(prefix="household_model-build-"))


BUILD_ROOT = build_root()


def say(text):
    # Seen with pip install -v, which shows the build's output as it comes.
    print(f"household_model: {text}", flush=True)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the engine and the module only, builds the module and copies it into place."""

    def build_extension(self, ext):
        build_dir = BUILD_ROOT / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("HM_BUILD_JOBS") or str(os.cpu_count() or 2)
        generator = ["-G", "Ninja"] if shutil.which("ninja") and not (build_dir / "Makefile").exists() else []
        say(f"configuring in {build_dir}")
        subprocess.check_call(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DHM_PYTHON_ONLY=ON",
             f"-DPYTHON_EXECUTABLE={sys.executable}", f"-DPython_EXECUTABLE={sys.executable}"]
        )
        say(f"building the module with {jobs} jobs (about 40 files to compile on a first build)")
        subprocess.check_call(
            ["cmake", "--build", str(build_dir), "--target", "household_model_core", "--parallel", jobs]
        )
        built = sorted((build_dir / "python" / "household_model").glob("_core*.so"))
        if not built:
            raise RuntimeError(f"the build made no household_model._core module in {build_dir}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        say(f"built {target.name}")


(BUILD_ROOT / "setuptools").mkdir(parents=True, exist_ok=True)

setup(
    name="household_model",
    version=project_version(),
    description="An economy of households and firms, one month per step; sweeps on one machine or a Dask cluster",
    python_requires=">=3.9",
    packages=["household_model"],
    package_dir={"household_model": "household_model"},
    ext_modules=[CMakeExtension("household_model._core")],
    cmdclass={"build_ext": CMakeBuild},
    extras_require={
        "frames": ["pandas"],
        "dask": ["distributed", "pandas"],
        "designs": ["scipy"],
        "plots": ["matplotlib", "pandas"],
    },
    zip_safe=False,
    options={
        "build": {"build_base": str(BUILD_ROOT / "setuptools")},
        "egg_info": {"egg_base": str(BUILD_ROOT / "setuptools")},
    },
)
