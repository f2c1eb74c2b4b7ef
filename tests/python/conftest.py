"""The module under test is the one that the build made: EIGSPAN_PYTHON_PATH
names the build tree's python/ folder (CTest sets it, with EIGSPAN_PROGRAM and
EIGSPAN_EXPORT for the two programs that the results are held to)."""
import os
import sys

import pytest

import runs

BUILT = os.environ.get("EIGSPAN_PYTHON_PATH")
if BUILT:
    sys.path.insert(0, BUILT)

import eigspan  # noqa: E402


def pytest_report_header(config):
    return "eigspan module: " + os.path.dirname(eigspan.__file__)


if BUILT and os.path.dirname(os.path.dirname(os.path.abspath(eigspan.__file__))) != os.path.abspath(BUILT):
    raise RuntimeError("eigspan imported from %s, not from the build's %s" % (eigspan.__file__, BUILT))


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(variable + " is not set")
    return path


@pytest.fixture(scope="session")
def eigspan_program():
    return program("EIGSPAN_PROGRAM")


@pytest.fixture(scope="session")
def export_program():
    return program("EIGSPAN_EXPORT")


@pytest.fixture(scope="session")
def large_run(tmp_path_factory):
    """A run of 1000 parameters (about 16 MB of SVD file, read by several
    threads), with the matrix that the file holds."""
    prefix = str(tmp_path_factory.mktemp("large") / "large")
    matrix = runs.write_run(prefix, 1000, 700, seed=1000)
    return prefix, matrix
