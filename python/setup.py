"""Builds the extension module with CMake (python/CMakeLists.txt), which links the
decoder library statically; everything else is in pyproject.toml."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        out = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 4))
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}", f"-DORLEVANE_PYTHON_OUTPUT={out}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "orlevane_python", "-j", jobs],
                       check=True)


setup(ext_modules=[Extension("orlevane._native", sources=[])], cmdclass={"build_ext": CMakeBuild})
