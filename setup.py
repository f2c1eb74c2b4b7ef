"""Builds the extension eigspan._eigspan with the project's CMake build (the
release configuration, the module alone) and puts it into the package that
setuptools installs. EIGSPAN_BUILD_DIR names the build tree (default
build/python-package); CMAKE_BUILD_PARALLEL_LEVEL the jobs."""
import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("EIGSPAN_BUILD_DIR") or os.path.join(ROOT, "build", "python-package")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DEIGSPAN_TESTS=OFF", "-DEIGSPAN_BENCH=OFF", "-DEIGSPAN_PYTHON=ON",
                        "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "eigspan_python"], check=True)
        built = glob.glob(os.path.join(build, "python", "eigspan", "_eigspan*.so"))
        if len(built) != 1:
            raise RuntimeError("the build made no single module: %r" % built)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("eigspan._eigspan", sources=[])], cmdclass={"build_ext": CMakeBuild})
