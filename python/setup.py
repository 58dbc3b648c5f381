"""Builds meshcvt's extension with CMake, from the repository around it.

The extension, meshcvt._meshcvt, is the project's CMake target of that name
(python/CMakeLists.txt): pybind11 over the static libmeshcvt, built for the
Python that runs this script. The version is the project's, read from the
C header that states it.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent


def project_version() -> str:
    """The version that include/meshcvt/meshcvt.h states."""
    header = (PROJECT / "include" / "meshcvt" / "meshcvt.h").read_text(encoding="utf-8")
    found = re.search(r'^#define MESHCVT_VERSION_STRING "([0-9.]+)"$', header, re.MULTILINE)
    if found is None:
        raise RuntimeError("meshcvt.h states no MESHCVT_VERSION_STRING")
    return found.group(1)


class CMakeExtension(Extension):
    """An extension that CMake builds: no sources of setuptools' own."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the project with MESHCVT_PYTHON on and builds the target."""

    def build_extension(self, ext: Extension) -> None:
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DMESHCVT_TESTS=OFF",
            "-DMESHCVT_PYTHON=ON",
            f"-DMESHCVT_PYTHON_OUTPUT_DIRECTORY={target.parent}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for Debian's pybind11-dev itself
        # As CMake's own build takes it, else a job for each processor.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_meshcvt",
                        "--parallel", jobs], check=True)
        built = target.parent / target.name
        if not built.exists():
            raise RuntimeError(f"CMake built no {built}")


setup(
    version=project_version(),
    packages=["meshcvt"],
    package_data={"meshcvt": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("meshcvt._meshcvt")],
    cmdclass={"build_ext": CMakeBuild},
)
