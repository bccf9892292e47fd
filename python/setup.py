"""Installs household_model from this checkout by building its compiled part
with the project's CMake build (Debian's pybind11-dev, cmake, a C++20
compiler; the project's test libraries are found at configure time too).

    pip install --no-build-isolation ./python

The module is built for the Python that runs pip, in build-python/ at the
checkout's top (kept for quicker rebuilds). HM_BUILD_JOBS sets the build's
parallel jobs (default 2).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*household_model\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else "0"


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the project, builds only the Python module and copies it into place."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.check_call(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DHM_BUILD_DASHBOARD=OFF", "-DHM_BUILD_BENCH=OFF",
             f"-DPYTHON_EXECUTABLE={sys.executable}", f"-DPython_EXECUTABLE={sys.executable}"]
        )
        subprocess.check_call(
            ["cmake", "--build", str(build_dir), "--target", "household_model_core",
             "--parallel", os.environ.get("HM_BUILD_JOBS", "2")]
        )
        built = sorted((build_dir / "python" / "household_model").glob("_core*.so"))
        if not built:
            raise RuntimeError(f"the build made no household_model._core module in {build_dir}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="household_model",
    version=project_version(),
    description="An economy of households and firms, one month per step; sweeps on one machine or a Dask cluster",
    python_requires=">=3.9",
    packages=["household_model"],
    package_dir={"household_model": str((HERE / "household_model").relative_to(HERE))},
    ext_modules=[CMakeExtension("household_model._core")],
    cmdclass={"build_ext": CMakeBuild},
    extras_require={"frames": ["pandas"], "dask": ["distributed", "pandas"]},
    zip_safe=False,
    options={"build": {"build_base": str(ROOT / "build-python")}},
)
