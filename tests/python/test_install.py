"""`pip install --no-build-isolation .` from the checkout, offline, into a
virtual environment that sees the system's packages; the module imported
from another directory is the one installed, and reads the example."""
import os
import shutil
import subprocess
import sys
import venv

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_pip_install_into_a_virtual_environment(tmp_path):
    if os.environ.get("EIGSPAN_SANITIZED"):
        pytest.skip("the installed module is a release build, not sanitized")
    if shutil.which("cmake") is None:
        pytest.skip("cmake is not installed")
    environment = tmp_path / "venv"
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(str(environment))
    python = str(environment / "bin" / "python")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "EIGSPAN_PYTHON_PATH")}
    env["PIP_NO_INDEX"] = "1"
    env["EIGSPAN_BUILD_DIR"] = str(tmp_path / "build")
    source = tmp_path / "source"
    shutil.copytree(ROOT, str(source), ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
    done = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "."],
                          cwd=str(source), env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    code = ("import eigspan, os, sys\n"
            "run = eigspan.read(sys.argv[1])\n"
            "print(os.path.dirname(eigspan.__file__))\n"
            "print(run.iteration, run.dimension, len(run.parameters))\n")
    done = subprocess.run([python, "-c", code, os.path.join(ROOT, "examples", "demo")], cwd=str(elsewhere),
                          env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    where, figures = done.stdout.splitlines()
    assert where.startswith(str(environment)), where
    assert figures == "3 5 8"
    installed = sorted(os.listdir(where))
    assert "py.typed" in installed and "__init__.pyi" in installed
    assert any(name.startswith("_eigspan.") and name.endswith(".so") for name in installed)
