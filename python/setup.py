"""Builds the extension tarqa._tarqa with the project's CMake.

The build folder is build/python-extension at the top of the repository
(TARQA_PYTHON_BUILD_DIR names another), kept between builds, so that a
reinstall recompiles only what changed. It is configured with only the
targets the extension needs (the core layers, the library and the encoder
core, position-independent), the build type TARQA_PYTHON_BUILD_TYPE
(default RelWithDebInfo, as the release preset) and any further CMake
arguments in TARQA_PYTHON_CMAKE_ARGS (such as
-DTARQA_SANITIZE=address;undefined), and built with at most TARQA_JOBS
(default 4) jobs.
"""

import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
TOP = HERE.parent


class CMakeExtension(Extension):
    """An extension whose sources CMake knows; setuptools compiles nothing."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(
            os.environ.get("TARQA_PYTHON_BUILD_DIR", TOP / "build" / "python-extension")
        )
        build_dir.mkdir(parents=True, exist_ok=True)
        build_type = os.environ.get("TARQA_PYTHON_BUILD_TYPE", "RelWithDebInfo")
        configure = [
            "cmake",
            "-S", str(HERE),
            "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={build_type}",
            "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ] + shlex.split(os.environ.get("TARQA_PYTHON_CMAKE_ARGS", ""))
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("TARQA_JOBS", "4")
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "_tarqa", "-j", jobs],
            check=True,
        )
        built = build_dir / ("_tarqa" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[CMakeExtension("tarqa._tarqa")], cmdclass={"build_ext": CMakeBuild})
