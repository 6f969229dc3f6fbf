"""Builds the Python module's native part with the project's CMake build.

pyproject.toml holds the package's metadata; this file adds the version from CMakeLists.txt
and an extension that CMake builds (target nldiff_python) with the program's compiler flags,
so that the module computes what the program computes.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(nldiff VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            [
                "cmake",
                "-S",
                str(SOURCE),
                "-B",
                str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DNLDIFF_BUILD_PYTHON=ON",
                "-DNLDIFF_BUILD_TESTS=OFF",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "nldiff_python", "--parallel", jobs],
            check=True,
        )
        (built,) = (build / "python" / "nldiff").glob("_core*.so")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("nldiff._core")],
    cmdclass={"build_ext": CMakeBuild},
)
