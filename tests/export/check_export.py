#!/usr/bin/env python3
"""Reads eigspan-export's CSV, JSON and SVG back and holds them to eigspan.

    check_export.py EXPORT EIGSPAN [--emulator COMMAND] [--platform linux|windows]

For the example, the fixtures of tests/data that make a whole run and
generated runs (20 and 1000 parameters), the CSV and the JSON, read by
Python's csv and json, must give exactly the report's contributions and
eigenvector numbers (its six digits), in its order; the JSON the run's
figures; the SVG must parse as XML, with a bar for each parameter whose
value and height are the CSV's identifiability, most identifiable first.
Hand-worked runs check the identifiability itself; names with blanks,
non-ASCII letters and endings in capitals are taken as they stand; a run
that fails leaves the output file as it was, one that cannot create it
says so on standard error with status 1, and so does one whose output
name is another name of its SVD file, which it leaves as it was. Exits 1 on the first
difference, naming it.
"""
import argparse
import csv
import io
import json
import math
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
FIELDS = ["parameter", "transform", "highest", "highest_eigenvector", "lowest",
          "lowest_eigenvector", "identifiability"]


def fail(text):
    print("check_export: " + text, file=sys.stderr)
    sys.exit(1)


def single(v):
    """The single-precision value that a decimal text reads as."""
    return struct.unpack("f", struct.pack("f", v))[0]


def contribution_text(v):
    """The report's 13-column form of a contribution, trimmed: six digits of
    the single-precision value, rounded from its exact value."""
    v = single(v)
    if math.isinf(v):
        return "Infinity"
    if v == 0:
        return "0.00000"
    exponent = int(("%.5e" % v).split("e")[1])
    if -1 <= exponent <= 5:
        text = "%.*f" % (5 - exponent, v)
        return text + "." if exponent == 5 else text
    return "%.6E" % v


def report_rows(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(" Adjustable_parameter"))
    iteration = int(lines[3].split()[5])
    dimension = int(lines[5].split("=")[1])
    rows = []
    for line in lines[start + 1:]:
        rows.append((line[2:14].rstrip(), line[24:37].strip(), line[49:54].strip(),
                     line[64:77].strip(), line[89:94].strip()))
    return iteration, dimension, rows


class Runner:
    def __init__(self, export, eigspan, emulator):
        self.export = shlex.split(emulator) + [export] if emulator else [export]
        self.eigspan = shlex.split(emulator) + [eigspan] if emulator else [eigspan]

    def run(self, program, args, cwd):
        proc = subprocess.run(program + args, cwd=cwd, capture_output=True)
        if proc.returncode != 0:
            fail("%s %s ended with status %d: %r %r" % (program[-1], args, proc.returncode,
                                                        proc.stdout, proc.stderr))
        return proc


def check_run(runner, work, base, label):
    """Runs both programs on BASE (in WORK); returns the CSV's rows."""
    runner.run(runner.eigspan, [base, "report.txt"], work)
    for ext in ("csv", "json", "svg"):
        runner.run(runner.export, [base, "out." + ext], work)
    iteration, dimension, report = report_rows(os.path.join(work, "report.txt"))
    with open(os.path.join(work, "out.csv"), newline="", encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        fail("%s: the CSV holds a carriage return" % label)
    table = list(csv.reader(io.StringIO(text)))
    if table[0] != FIELDS:
        fail("%s: CSV header %r" % (label, table[0]))
    rows = [dict(zip(FIELDS, r)) for r in table[1:]]
    with open(os.path.join(work, "out.json"), encoding="utf-8") as f:
        doc = json.load(f)
    if (doc["iteration"], doc["dimension"]) != (iteration, dimension):
        fail("%s: JSON iteration/dimension %r %r, report %r %r" % (
            label, doc["iteration"], doc["dimension"], iteration, dimension))
    if doc["control_file"] != base + ".zlk" or doc["svd_file"] != base + ".svd":
        fail("%s: JSON file names %r %r" % (label, doc["control_file"], doc["svd_file"]))
    if len(doc["singular_values"]) != len(report) or doc["parameter_count"] != len(report):
        fail("%s: JSON has %d singular values for %d parameters" % (
            label, len(doc["singular_values"]), len(report)))
    if len(rows) != len(report) or len(doc["parameters"]) != len(report):
        fail("%s: %d CSV rows, %d JSON parameters, %d report rows" % (
            label, len(rows), len(doc["parameters"]), len(report)))
    for i, (want, row, obj) in enumerate(zip(report, rows, doc["parameters"])):
        for source, values in (("CSV", row), ("JSON", obj)):
            got = (str(values["parameter"]), contribution_text(float(values["highest"])),
                   str(values["highest_eigenvector"]), contribution_text(float(values["lowest"])),
                   str(values["lowest_eigenvector"]))
            if got != want:
                fail("%s: %s row %d is %r, the report's %r" % (label, source, i + 1, got, want))
        # The CSV's shortest texts read back as the JSON's numbers.
        for field in ("highest", "lowest", "identifiability"):
            if float(row[field]) != obj[field]:
                fail("%s: row %d %s: CSV %s, JSON %r" % (label, i + 1, field, row[field], obj[field]))
    check_svg(os.path.join(work, "out.svg"), rows, label)
    return rows, doc


def check_svg(path, rows, label):
    try:
        tree = ET.parse(path)
    except ET.ParseError as error:
        fail("%s: the SVG does not parse: %s" % (label, error))
    bars = [e for e in tree.iter(SVG + "rect") if e.get("class") == "bar"]
    values = sorted((float(r["identifiability"]) for r in rows), reverse=True)
    if len(bars) != len(values):
        fail("%s: %d bars for %d parameters" % (label, len(bars), len(values)))
    top = max(1.0, max(values, default=1.0))
    scale = 230.0 / top  # the panel's height in pixels
    for rank, (bar, value) in enumerate(zip(bars, values)):
        if float(bar.get("data-value")) != value:
            fail("%s: bar %d holds %s, the CSV's identifiability is %r" % (
                label, rank + 1, bar.get("data-value"), value))
        if abs(float(bar.get("height")) - value * scale) > 0.006:
            fail("%s: bar %d is %s high for %r" % (label, rank + 1, bar.get("height"), value))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


CONTROL = "zcf\n* control data\nrestart estimation\n%d 0 1 0\n* parameter groups\n" \
          "g relative 0.01\n* parameter data\n"


def hand_worked(runner, work):
    """Runs whose identifiability is worked out by hand."""
    cases = [
        # (label, matrix rows, dimension, identifiability of each row)
        ("2x2, dimension 1", [[0.6, 0.8], [0.8, -0.6]], 1, [0.36, 0.64]),
        ("2x2, dimension 2", [[0.6, 0.8], [0.8, -0.6]], 2, [1.0, 1.0]),
        ("3x3, dimension 2", [[0.5, 0.5, 0.70710678], [0.5, 0.5, -0.70710678],
                              [0.70710678, -0.70710678, 0.0]], 2, [0.5, 0.5, 1.0]),
        ("3x3, dimension 0", [[0.5, 0.5, 0.70710678], [0.5, 0.5, -0.70710678],
                              [0.70710678, -0.70710678, 0.0]], 0, [0.0, 0.0, 0.0]),
        ("3x3, dimension 7", [[0.5, 0.5, 0.70710678], [0.5, 0.5, -0.70710678],
                              [0.70710678, -0.70710678, 0.0]], 7, [1.0, 1.0, 1.0]),
    ]
    for label, matrix, dimension, want in cases:
        n = len(matrix)
        write(os.path.join(work, "hand.zlk"),
              CONTROL % n + "".join("q%d none factor 1.0\n" % (k + 1) for k in range(n)))
        write(os.path.join(work, "hand.svd"),
              "SVD record\nOPTIMISATION ITERATION NO. : 1\nMARQUARDT LAMBDA = 0.0\nSINGULAR VALUES\n"
              + " ".join("%d.0" % (n - k) for k in range(n)) + "\nEIGENVECTORS\n"
              + "".join(" ".join(repr(v) for v in row) + "\n" for row in matrix)
              + "Number of dimensions = %d\n" % dimension)
        rows, _ = check_run(runner, work, "hand", label)
        for k, (row, value) in enumerate(zip(rows, want)):
            got = float(row["identifiability"])
            if abs(got - value) > 1e-7:
                fail("%s: row %d has identifiability %r, worked out %r" % (label, k + 1, got, value))
        if dimension == 0 and rows[0]["highest_eigenvector"] != "0":
            fail("%s: an unassigned eigenvector number is %r" % (label, rows[0]["highest_eigenvector"]))


def names_and_replacement(runner, work):
    """Names taken as they stand, and the output file replaced whole or not
    at all."""
    for ext in (".zlk", ".svd"):
        with open(os.path.join(ROOT, "examples", "demo" + ext), "rb") as f, \
                open(os.path.join(work, "my r\u00e9sum\u00e9 run" + ext), "wb") as g:
            g.write(f.read())
    runner.run(runner.export, ["my r\u00e9sum\u00e9 run.ZLK", "out put.CSV"], work)
    with open(os.path.join(work, "out put.CSV"), encoding="utf-8") as f:
        if not f.read().startswith("parameter,transform,"):
            fail("names with blanks: the CSV was not written")
    # An input that cannot be read leaves an existing output file as it was.
    write(os.path.join(work, "kept.json"), "old\n")
    proc = subprocess.run(runner.export + ["nosuch", "kept.json"], cwd=work, capture_output=True)
    if (proc.returncode, proc.stdout.replace(b"\r", b""), proc.stderr) != \
            (1, b"\n Cannot open ZELK control file nosuch.zlk.\n", b""):
        fail("a missing control file: %r" % (proc,))
    with open(os.path.join(work, "kept.json")) as f:
        if f.read() != "old\n":
            fail("a failed run changed the output file")
    # An output file that cannot be created: the diagnostic, status 1.
    proc = subprocess.run(runner.export + ["my r\u00e9sum\u00e9 run", "no/such/dir.svg"], cwd=work,
                          capture_output=True)
    if proc.returncode != 1 or proc.stdout or not re.fullmatch(
            rb"eigspan-export: cannot open output file no/such/dir\.svg: No such file or directory\r?\n",
            proc.stderr):
        fail("an output file in a missing directory: %r" % (proc,))
    # An output name that is another name of the SVD file: refused, the file
    # as it was.
    svd = os.path.join(work, "my r\u00e9sum\u00e9 run.svd")
    with open(svd, "rb") as f:
        before = f.read()
    os.link(svd, os.path.join(work, "svd-link.csv"))
    proc = subprocess.run(runner.export + ["my r\u00e9sum\u00e9 run", "svd-link.csv"], cwd=work,
                          capture_output=True)
    if proc.returncode != 1 or proc.stdout or not re.fullmatch(
            rb"eigspan-export: cannot replace output file svd-link\.csv: it is the run's SVD file\r?\n",
            proc.stderr):
        fail("an output name that is the SVD file's: %r" % (proc,))
    with open(svd, "rb") as f:
        if f.read() != before:
            fail("the SVD file was changed")
    leftovers = [name for name in os.listdir(work) if ".eigspan-" in name]
    if leftovers:
        fail("temporary files left behind: %r" % leftovers)


def long_names(runner, work):
    """Names of 300 characters and more (a deep directory, components under
    255 bytes) for the control file, the SVD file and the output file, and
    in the messages and diagnostics."""
    deep = os.path.join("d" * 120, "e" * 120)
    os.makedirs(os.path.join(work, deep))
    base = os.path.join(deep, "long " + "r" * 60)
    for ext in (".zlk", ".svd"):
        with open(os.path.join(ROOT, "examples", "demo" + ext), "rb") as f, \
                open(os.path.join(work, base + ext), "wb") as g:
            g.write(f.read())
    output = os.path.join(deep, "out " + "o" * 60 + ".json")
    if len(base) < 300 or len(output) < 300:
        fail("long names: the names are too short")
    runner.run(runner.export, [base + ".zlk", output], work)
    with open(os.path.join(work, output), encoding="utf-8") as f:
        doc = json.load(f)
    if (doc["control_file"], doc["svd_file"]) != (base + ".zlk", base + ".svd"):
        fail("long names: the JSON names %r %r" % (doc["control_file"], doc["svd_file"]))
    # A missing control file of that length: its name in full in the message.
    proc = subprocess.run(runner.export + [base + "x", output], cwd=work, capture_output=True)
    shown = "".join(line.lstrip(" ") for line in proc.stdout.decode().splitlines())
    if proc.returncode != 1 or proc.stderr or \
            shown != "Cannot open ZELK control file \"%sx.zlk\"." % base:
        fail("long names: a missing control file: %r" % (proc,))
    # An output file in a missing directory: the diagnostic names it in full.
    missing = os.path.join(deep, "no", "o" * 200 + ".csv")
    proc = subprocess.run(runner.export + [base, missing], cwd=work, capture_output=True)
    if (proc.returncode, proc.stdout, proc.stderr.replace(b"\r", b"")) != \
            (1, b"", b"eigspan-export: cannot open output file %s: No such file or directory\n"
             % missing.encode()):
        fail("long names: an output file in a missing directory: %r" % (proc,))


def standard_output_failure(runner, work):
    """Standard output that cannot be written: the diagnostic, status 1."""
    with open("/dev/full", "wb") as full:
        proc = subprocess.run(runner.export + ["--help"], cwd=work, stdout=full, stderr=subprocess.PIPE)
    if (proc.returncode, proc.stderr) != \
            (1, b"eigspan-export: cannot write standard output: No space left on device\n"):
        fail("--help to a full device: %r" % (proc,))


def main():
    parser = argparse.ArgumentParser(usage="check_export.py EXPORT EIGSPAN [--emulator COMMAND]")
    parser.add_argument("export")
    parser.add_argument("eigspan")
    parser.add_argument("--emulator")
    parser.add_argument("--platform", default="linux")  # the files are the same bytes on every system
    options = parser.parse_args()
    emulator = options.emulator
    args = [options.export, options.eigspan]
    runner = Runner(os.path.abspath(args[0]), os.path.abspath(args[1]), emulator)
    with tempfile.TemporaryDirectory(prefix="eigspan-export-check-") as work:
        for source, base in ((os.path.join(ROOT, "examples"), "demo"),
                             (os.path.join(ROOT, "tests", "data"), "ctl_two_parameters")):
            for ext in (".zlk", ".svd"):
                with open(os.path.join(source, base + ext), "rb") as f, \
                        open(os.path.join(work, base + ext), "wb") as g:
                    g.write(f.read())
            check_run(runner, work, base, base)
        for n, dimension in ((20, 12), (1000, 600), (300, 300)):
            generate.write_run(os.path.join(work, "gen"), n, dimension, seed=n)
            check_run(runner, work, "gen", "generated n=%d" % n)
        hand_worked(runner, work)
        names_and_replacement(runner, work)
        long_names(runner, work)
        if options.platform == "linux":
            standard_output_failure(runner, work)
    print("check_export: every run agrees")


if __name__ == "__main__":
    main()
