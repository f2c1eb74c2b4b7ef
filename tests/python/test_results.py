"""The module's figures against the programs' on the same files: the arrays
as the files hold them (to the bit), the contributions as eigspan-export's
CSV and JSON give them, and as eigspan's report prints them."""
import csv
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import eigspan
import runs

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIELDS = ["highest", "highest_eigenvector", "lowest", "lowest_eigenvector", "identifiability"]


def copied(tmp_path, source_prefix, name):
    for ext in (".zlk", ".svd"):
        shutil.copyfile(source_prefix + ext, str(tmp_path / (name + ext)))
    return str(tmp_path / name)


@pytest.fixture(params=["example", "tests-data", "generated-20", "generated-300", "generated-1000"])
def run_files(request, tmp_path):
    """(prefix, singular values and matrix where known, or None)."""
    if request.param == "example":
        return copied(tmp_path, os.path.join(ROOT, "examples", "demo"), "demo"), None
    if request.param == "tests-data":
        return copied(tmp_path, os.path.join(ROOT, "tests", "data", "ctl_two_parameters"), "two"), (
            np.array([5.0, 2.0], np.float32), np.array([[0.6, 0.8], [0.8, -0.6]], np.float32))
    if request.param == "generated-1000":
        return request.getfixturevalue("large_run")
    n = int(request.param.split("-")[1])
    prefix = str(tmp_path / ("gen%d" % n))
    return prefix, runs.write_run(prefix, n, n * 2 // 3, seed=n, tied_every=7)


def bits(a):
    return np.ascontiguousarray(a).view(np.uint32)


def report_text(value):
    """The report's 13-column form of a non-negative float32, stripped."""
    v = float(value)
    if v == 0.0:
        return "0.00000"
    if math.isinf(v):
        return "Infinity"
    exponent = int(("%.5E" % v).split("E")[1])
    if -1 <= exponent <= 5:
        decimals = 5 - exponent
        return "%.*f" % (decimals, v) + ("." if decimals == 0 else "")
    return "%.6E" % v


def test_arrays_and_figures_equal_the_programs(run_files, tmp_path, eigspan_program, export_program):
    prefix, known = run_files
    run = eigspan.read(prefix)
    n = len(run.parameters)
    assert run.eigenvectors.shape == (n, n) and run.singular_values.shape == (n,)
    assert run.eigenvectors.dtype == np.float32 and run.singular_values.dtype == np.float32
    assert run.eigenvectors.flags.c_contiguous
    if known is not None:
        singular, matrix = known
        assert np.array_equal(bits(run.singular_values), bits(singular))
        assert np.array_equal(bits(run.eigenvectors), bits(matrix))
    if "gen" in os.path.basename(prefix) or "large" in os.path.basename(prefix):
        assert run.iteration == 4

    out = str(tmp_path / "out")
    for ending in (".csv", ".json"):
        done = subprocess.run([export_program, prefix, out + ending], capture_output=True)
        assert done.returncode == 0, done.stdout + done.stderr
    with open(out + ".json", encoding="utf-8") as f:
        document = json.load(f)
    with open(out + ".csv", newline="", encoding="utf-8") as f:
        table = list(csv.DictReader(f))

    assert (run.iteration, run.dimension) == (document["iteration"], document["dimension"])
    assert os.path.basename(run.svd_file) == os.path.basename(document["svd_file"])
    assert np.array_equal(bits(run.singular_values),
                          bits(np.array(document["singular_values"], np.float64).astype(np.float32)))
    c = run.contributions()
    assert c.dtype.names == tuple(FIELDS)
    assert [c.dtype[f] for f in FIELDS] == [np.dtype(t) for t in ("f4", "i4", "f4", "i4", "f8")]
    assert list(run.parameters) == [p["parameter"] for p in document["parameters"]] == \
        [r["parameter"] for r in table]
    assert list(run.transforms) == [p["transform"] for p in document["parameters"]] == \
        [r["transform"] for r in table]
    for field in FIELDS:
        kind = {"f4": np.float32, "i4": np.int32, "f8": np.float64}[c.dtype[field].str[1:]]
        from_json = np.array([p[field] for p in document["parameters"]], np.float64).astype(kind)
        from_csv = np.array([r[field] for r in table]).astype(np.float64).astype(kind)
        if kind is np.float32:
            from_csv = np.array([np.float32(r[field]) for r in table], np.float32)
        assert np.array_equal(c[field], from_json), field
        assert np.array_equal(c[field], from_csv), field

    # eigspan's report, to the digits that it prints.
    report = str(tmp_path / "report.txt")
    done = subprocess.run([eigspan_program, prefix, report], capture_output=True, cwd=str(tmp_path))
    assert done.returncode == 0, done.stdout
    with open(report, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")
    assert lines[3] == " Eigenvector matrix from optimisation iteration %d used in analysis." % run.iteration
    assert lines[5] == " Dimensionality of solution space = %d" % run.dimension
    rows = [line for line in lines[8:] if line]
    assert len(rows) == n
    for k, line in enumerate(rows):
        assert line[2:24].strip() == run.parameters[k]
        assert line[24:37].strip() == report_text(c["highest"][k])
        assert int(line[49:54]) == c["highest_eigenvector"][k]
        assert line[64:77].strip() == report_text(c["lowest"][k])
        assert int(line[89:94]) == c["lowest_eigenvector"][k]


def test_to_pandas_holds_the_contributions():
    pandas = pytest.importorskip("pandas")
    run = eigspan.read(os.path.join(ROOT, "examples", "demo"))
    frame = run.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.index) == list(run.parameters) and frame.index.name == "parameter"
    assert list(frame.columns) == ["transform"] + FIELDS
    assert list(frame["transform"]) == list(run.transforms)
    for field in FIELDS:
        assert np.array_equal(frame[field].to_numpy(), run.contributions()[field])
        assert frame[field].dtype == run.contributions().dtype[field]


def test_names_as_the_program_takes_them(tmp_path):
    prefix = copied(tmp_path, os.path.join(ROOT, "examples", "demo"), "my case")
    expected = eigspan.read(prefix)
    for name in (prefix + ".zlk", prefix + ".ZLK", (prefix + ".zlk").encode(), tmp_path / "my case"):
        run = eigspan.read(name)
        assert run.control_file == prefix + ".zlk" and run.svd_file == prefix + ".svd"
        assert np.array_equal(run.eigenvectors, expected.eigenvectors)


def test_names_not_utf8_round_trip(tmp_path):
    """A file name and a parameter name whose bytes are not UTF-8 come back as
    surrogateescape text, which os.fsencode turns back into the bytes."""
    raw = os.fsencode(str(tmp_path)) + b"/r\xe9sultat"
    with open(os.path.join(ROOT, "examples", "demo.svd"), "rb") as f:
        svd = f.read()
    with open(os.path.join(ROOT, "examples", "demo.zlk"), "rb") as f:
        zlk = f.read().replace(b"ro1 ", b"r\xf6\xff ", 1)
    with open(raw + b".zlk", "wb") as f:
        f.write(zlk)
    with open(raw + b".svd", "wb") as f:
        f.write(svd)
    run = eigspan.read(os.fsdecode(raw))
    assert os.fsencode(run.svd_file) == raw + b".svd"
    assert os.fsencode(run.parameters[0]) == b"r\xf6\xff"
    assert run.parameters[0] == "r\udcf6\udcff"
    assert eigspan.read(raw).parameters == run.parameters
