#!/usr/bin/env python3
"""Reads eigspan-export's CSV, JSON and SVG back and holds them to eigspan.

    check_export.py EXPORT EIGSPAN [--emulator COMMAND] [--platform linux|windows]

For the example, the fixtures of tests/data that make a whole run and
generated runs (20 and 1000 parameters), the CSV and the JSON, read by
Python's csv and json, must give exactly the report's contributions and
eigenvector numbers (its six digits), in its order; the JSON the run's
figures, its numbers the CSV's very decimal texts (the single-precision
value's shortest text); the SVG must parse as XML, with a bar for each
parameter whose value and height are the CSV's identifiability on an axis
of round ticks, most identifiable first, and shares that stack up to it.
Without a solution space the contributions are missing figures (empty in
the CSV, null in the JSON). Hand-worked runs check the identifiability
itself; a table of hostile names goes through all four formats, each read
by a strict parser; singular values that a log axis cannot show are not
drawn and are listed under the panel; the bands' colours are an ordered
ramp that stays apart under simulated colour-vision deficiencies. Names
with blanks, non-ASCII letters and endings in capitals are taken as they
stand; a run that fails leaves the output file as it was, one that
cannot create it says so on standard error with status 1, and so does one
whose output name is another name of its SVD file, which it leaves as it
was. Exits 1 on the
first difference, naming it.
"""
import argparse
import csv
import decimal
import html.parser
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


def shortest_single(v):
    """The fewest significant digits whose decimal reads back as the
    single-precision value v."""
    for digits in range(1, 10):
        if single(float("%.*e" % (digits - 1, v))) == v:
            return digits
    return 9


def significant_digits(text):
    digits = decimal.Decimal(text).normalize().as_tuple().digits
    return len(digits)


def strict_json(text):
    """The document, its numbers as their texts (strict: no control
    characters in strings, no NaN or Infinity)."""
    def refuse(name):
        raise ValueError("JSON holds " + name)
    return json.loads(text, strict=True, parse_float=lambda t: ("number", t),
                      parse_int=lambda t: ("number", t), parse_constant=refuse)


def number_value(field):
    return None if field is None else float(field[1])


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
        raw = strict_json(f.read())
    numbers = {"iteration", "dimension", "adjustable_parameter_count", "parameter_count"}
    doc = dict(raw)
    for key in numbers:
        doc[key] = int(raw[key][1])
    if (doc["iteration"], doc["dimension"]) != (iteration, dimension):
        fail("%s: JSON iteration/dimension %r %r, report %r %r" % (
            label, doc["iteration"], doc["dimension"], iteration, dimension))
    if doc["control_file"] != base + ".zlk" or doc["svd_file"] != base + ".svd":
        fail("%s: JSON file names %r %r" % (label, doc["control_file"], doc["svd_file"]))
    if len(doc["singular_values"]) != len(report) or doc["adjustable_parameter_count"] != len(report) \
            or doc["parameter_count"] != len(report):
        fail("%s: JSON has %d singular values and counts %d, %d for %d parameters" % (
            label, len(doc["singular_values"]), doc["adjustable_parameter_count"],
            doc["parameter_count"], len(report)))
    for i, value in enumerate(doc["singular_values"]):
        if value is not None:
            shortest(label, "singular value %d" % (i + 1), value[1])
    if len(rows) != len(report) or len(doc["parameters"]) != len(report):
        fail("%s: %d CSV rows, %d JSON parameters, %d report rows" % (
            label, len(rows), len(doc["parameters"]), len(report)))
    contributions = ("highest", "highest_eigenvector", "lowest", "lowest_eigenvector")
    for i, (want, row, obj) in enumerate(zip(report, rows, doc["parameters"])):
        if dimension <= 0:
            # No solution space: the contributions are missing, not the
            # scan's starting values.
            if [row[f] for f in contributions] != [""] * 4 or [obj[f] for f in contributions] != [None] * 4:
                fail("%s: row %d without a solution space: CSV %r, JSON %r" % (
                    label, i + 1, [row[f] for f in contributions], [obj[f] for f in contributions]))
            if (row["parameter"], obj["parameter"]) != (want[0], want[0]):
                fail("%s: row %d is named %r / %r, the report's %r" % (
                    label, i + 1, row["parameter"], obj["parameter"], want[0]))
        else:
            for source, values, text in (("CSV", row, lambda v: v), ("JSON", obj, lambda v: v[1])):
                got = (str(values["parameter"]), contribution_text(float(text(values["highest"]))),
                       text(values["highest_eigenvector"]), contribution_text(float(text(values["lowest"]))),
                       text(values["lowest_eigenvector"]))
                if got != want:
                    fail("%s: %s row %d is %r, the report's %r" % (label, source, i + 1, got, want))
        # The JSON's numbers are the CSV's very decimals, in the shortest
        # form (single precision for the contributions).
        for field in ("highest", "lowest", "identifiability"):
            if obj[field] is None or row[field] == "":
                continue
            if decimal.Decimal(obj[field][1]) != decimal.Decimal(row[field]):
                fail("%s: row %d %s: CSV %s, JSON %s" % (label, i + 1, field, row[field], obj[field][1]))
            if field != "identifiability":  # single precision
                shortest(label, "row %d %s" % (i + 1, field), obj[field][1])
            elif decimal.Decimal(repr(float(row[field]))) != decimal.Decimal(row[field]):
                fail("%s: row %d identifiability %s is not the double's shortest text" % (label, i + 1, row[field]))
    check_svg(os.path.join(work, "out.svg"), rows, label)
    return rows, doc


def shortest(label, what, text):
    """TEXT, a single-precision value's text, has no more digits than it
    needs to read back as that value."""
    v = single(float(text))
    if single(float(text)) != v or significant_digits(text) != shortest_single(v):
        fail("%s: %s is %s, not the single-precision value's shortest text" % (label, what, text))


def parse_svg(path, label):
    try:
        return ET.parse(path)
    except ET.ParseError as error:
        fail("%s: the SVG does not parse: %s" % (label, error))


def group(tree, name):
    return next(e for e in tree.iter(SVG + "g") if e.get("id") == name)


def ticks(panel):
    """The panel's tick labels at its left, as (value text, y)."""
    return [(e.text, float(e.get("y")) - 4) for e in panel.iter(SVG + "text")
            if e.get("class") == "tick" and e.get("text-anchor") == "end"]


def check_svg(path, rows, label):
    tree = parse_svg(path, label)
    panel = group(tree, "identifiability")
    bars = [e for e in tree.iter(SVG + "rect") if e.get("class") == "bar"]
    values = sorted((float(r["identifiability"]) for r in rows), reverse=True)
    if len(bars) != len(values):
        fail("%s: %d bars for %d parameters" % (label, len(bars), len(values)))
    # Round ticks: 0 and equal steps of 0.25 (up to 1) or of 1, 2 or 5 times
    # a power of ten, the last at or above the highest bar and the one
    # before it below.
    marks = [(float(t), y) for t, y in ticks(panel)]
    step = marks[1][0] - marks[0][0] if len(marks) > 1 else 0
    mantissa = step / 10 ** math.floor(math.log10(step)) if step > 0 else 0
    if marks[0][0] != 0 or any(abs(b[0] - a[0] - step) > 1e-9 * step for a, b in zip(marks, marks[1:])) \
            or not (step == 0.25 and marks[-1][0] == 1 or step >= 1 and round(mantissa, 9) in (1, 2, 5)) \
            or marks[-1][0] < max(values, default=0) or (step >= 1 and marks[-2][0] >= max(values)):
        fail("%s: identifiability ticks %r for a highest bar of %r" % (label, [t for t, _ in marks],
                                                                       max(values, default=0)))
    scale = (marks[0][1] - marks[-1][1]) / marks[-1][0]  # pixels per unit
    share_paths = [e for e in panel.iter(SVG + "path") if (e.get("class") or "").startswith("share ")]
    stacks = {}
    for path_element in share_paths:
        for x, height in re.findall(r"M([-\d.]+) [-\d.]+v-?([\d.]+)", path_element.get("d")):
            stacks[float(x)] = stacks.get(float(x), 0.0) + float(height)
    for rank, (bar, value) in enumerate(zip(bars, values)):
        if float(bar.get("data-value")) != value:
            fail("%s: bar %d holds %s, the CSV's identifiability is %r" % (
                label, rank + 1, bar.get("data-value"), value))
        if abs(float(bar.get("height")) - value * scale) > 0.006:
            fail("%s: bar %d is %s high for %r" % (label, rank + 1, bar.get("height"), value))
    # Each bar's shares stack up to its height (to the 0.1 pixel of the
    # drawn coordinates, one per band).
    if len(values) <= 100 and len(bars) > 1:
        width = float(bars[1].get("x")) - float(bars[0].get("x"))
        gap = width * 0.15 if width >= 4 else 0
        for rank, bar in enumerate(bars):
            x = round(float(bar.get("x")) + gap / 2, 1)
            stacked = next((h for sx, h in stacks.items() if abs(sx - x) < 0.06), 0.0)
            if abs(stacked - float(bar.get("height"))) > 0.1 * 8 + 0.01:
                fail("%s: bar %d is %s high, its shares %r" % (label, rank + 1, bar.get("height"), stacked))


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
        # Not orthonormal: bars beyond 1, on ticks of 1 and of 200.
        ("2x2 beyond 1", [[2.0, 1.0], [0.5, 0.5]], 2, [5.0, 0.5]),
        ("2x2 far beyond 1", [[30.0, 0.0], [0.0, 1.0]], 2, [900.0, 1.0]),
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
        if dimension == 0 and rows[0]["highest_eigenvector"] != "":
            fail("%s: a missing eigenvector number is %r" % (label, rows[0]["highest_eigenvector"]))


def write_svd(path, values, n, dimension):
    """An SVD file of one iteration: VALUES (texts) and the identity matrix."""
    write(path, "SVD record\nOPTIMISATION ITERATION NO. : 1\nMARQUARDT LAMBDA = 0.0\nSINGULAR VALUES\n"
          + " ".join(values) + "\nEIGENVECTORS\n"
          + "".join(" ".join("1.0" if j == k else "0.0" for j in range(n)) + "\n" for k in range(n))
          + "Number of dimensions = %d\n" % dimension)


# Names that must not break a file, as control-file bytes (at most 12, in
# lower case). The CSV and the JSON hold them as UTF-8 with U+FFFD for the
# bytes that are not; the SVG and the page also write U+FFFD for what XML
# cannot hold (C0 and C1 controls, DEL, U+FFFE, U+FFFF).
HOSTILE = [
    ("NUL", b"a\x00b"),
    ("C0 controls", b"c\x01\x1b["),
    ("C1 controls", b"d\xc2\x85\xc2\x9f"),
    ("U+FFFE", b"e\xef\xbf\xbe"),
    ("U+FFFF", b"f\xef\xbf\xbf"),
    ("a lone surrogate's bytes", b"g\xed\xa0\x80"),
    ("invalid UTF-8", b"h\xff\xfez\xc3"),
    ("DEL", b"i\x7f"),
    ("CDATA end", b"]]>"),
    ("script end", b"</script>"),
    ("markup", b"<b>&amp;'\"x"),
    ("CSV quoting", b'"q,r"'),  # a name between quotes, as the reader takes it: q,r
    ("formula", b"=1+2"),
    ("formula +", b"+sum(a1)"),
    ("formula -", b"-2+3"),
    ("formula @", b"@sum(a1)"),
    ("letters", b"\xc3\xa9t\xc3\xa9\xe2\x82\xac"),
]


def markup_text(text):
    """TEXT as the SVG and the page show it."""
    return "".join("\ufffd" if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or c in "\ufffe\uffff" else c
                   for c in text)


class PageText(html.parser.HTMLParser):
    """The texts of the page's name cells, and its script elements."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.names, self.scripts, self.inside = [], 0, False

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.scripts += 1
        self.inside = tag == "td" and ("class", "name") in attrs
        if self.inside:
            self.names.append("")

    def handle_endtag(self, tag):
        self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.names[-1] += data


def hostile_names(runner, work):
    """Each hostile name through all four formats, each read back by a
    strict parser, the name exactly as it should be there."""
    n = len(HOSTILE)
    with open(os.path.join(work, "hostile.zlk"), "wb") as f:
        f.write((CONTROL % n).encode())
        for _, name in HOSTILE:
            f.write(name + b" none factor 1.0\n")
    write_svd(os.path.join(work, "hostile.svd"), ["%d.0" % (n - k) for k in range(n)], n, n // 2)
    for ext in ("csv", "json", "svg", "html"):
        runner.run(runner.export, ["hostile", "hostile." + ext], work)
    # The names the reader takes: in lower case, without the quotes
    # around one.
    taken = [name.strip(b'"').lower().decode("utf-8", "replace") for _, name in HOSTILE]
    with open(os.path.join(work, "hostile.csv"), "rb") as f:
        data = f.read()
    table = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    with open(os.path.join(work, "hostile.json"), encoding="utf-8") as f:
        doc = strict_json(f.read())
    tree = parse_svg(os.path.join(work, "hostile.svg"), "hostile names")
    svg_titles = sorted(e.text.rsplit(": identifiability ", 1)[0] for e in tree.iter(SVG + "title")
                        if e.text and ": identifiability " in e.text)
    svg_names = sorted(e.text or "" for e in tree.iter(SVG + "text") if e.get("class") == "bar-name")
    with open(os.path.join(work, "hostile.html"), encoding="utf-8") as f:
        page_text = f.read()
    page = PageText()
    page.feed(page_text)
    page.close()
    try:
        ET.fromstring(page_text[page_text.index("<svg"):page_text.index("</svg>") + 6])
    except ET.ParseError as error:
        fail("hostile names: the page's chart is not XML: %s" % error)
    shown = sorted(markup_text(t) for t in taken)
    for (what, _), name, row, obj in zip(HOSTILE, taken, table[1:], doc["parameters"]):
        if row[0] != name:
            fail("hostile names: %s: the CSV holds %r for %r" % (what, row[0], name))
        if obj["parameter"] != name:
            fail("hostile names: %s: the JSON holds %r for %r" % (what, obj["parameter"], name))
    for source, names in (("SVG titles", svg_titles), ("SVG names", svg_names),
                          ("page", sorted(page.names))):
        if names != shown:
            fail("hostile names: the %s hold %r, %r expected" % (source, names, shown))
    if page.scripts != 1:
        fail("hostile names: the page holds %d scripts" % page.scripts)
    print("check_export: %d hostile names through CSV, JSON, SVG and HTML" % n)


def singular_value_cases(runner, work):
    """Singular values that a logarithmic axis cannot show: not drawn,
    counted in the note under the panel, the axis from the others; one
    that overflows single precision is the reader's refusal."""
    cases = [
        # (values, the drawn ones, the note)
        (["5.0", "0", "1.0"], [5.0, 1.0], "1 singular value is 0 and is not drawn."),
        (["5.0", "-2.5", "1.0"], [5.0, 1.0], "1 singular value is negative and is not drawn."),
        (["5.0", "nan", "1.0"], [5.0, 1.0], "1 singular value is not a number and is not drawn."),
        (["inf", "5.0", "1.0"], [5.0, 1.0], "1 singular value is infinite and is not drawn."),
        (["5.0", "1.0", "1e-300"], [5.0, 1.0], "1 singular value is 0 and is not drawn."),
        (["5.0", "1.0", "1e-40"], [5.0, 1.0, single(1e-40)], None),
        (["5.0", "0", "-inf", "nan", "inf", "0.0", "2.0"], [5.0, 2.0],
         "5 singular values are not drawn: 2 are 0, 1 is negative, 1 is not a number and 1 is infinite."),
        (["0", "0", "0"], [], "3 singular values are 0 and are not drawn."),
        (["5.0", "1.0", "0.5"], [5.0, 1.0, 0.5], None),
    ]
    for values, drawn, note in cases:
        n = len(values)
        label = "singular values %s" % " ".join(values)
        write(os.path.join(work, "sv.zlk"), CONTROL % n + "".join("q%d none factor 1.0\n" % k for k in range(n)))
        write_svd(os.path.join(work, "sv.svd"), values, n, 2)
        runner.run(runner.export, ["sv", "sv.svg"], work)
        tree = parse_svg(os.path.join(work, "sv.svg"), label)
        panel = group(tree, "singular-values")
        circles = [e for e in panel.iter(SVG + "circle") if "key" not in e.get("class").split()]
        marks = [(int(t[2:]), y) for t, y in ticks(panel)]
        if len(circles) != len(drawn):
            fail("%s: %d points drawn, %d expected" % (label, len(circles), len(drawn)))
        if drawn:
            low, high = math.floor(math.log10(min(drawn))), math.ceil(math.log10(max(drawn)))
            if (marks[0][0], marks[-1][0]) != (low, high if high > low else low + 1):
                fail("%s: the axis spans 1e%d to 1e%d" % (label, marks[0][0], marks[-1][0]))
            (d0, y0), (d1, y1) = marks[0], marks[-1]
            for circle, v in zip(circles, drawn):
                y = y0 + (math.log10(v) - d0) / (d1 - d0) * (y1 - y0)
                if abs(float(circle.get("cy")) - y) > 0.01:
                    fail("%s: the point of %r is at %s, not %.2f" % (label, v, circle.get("cy"), y))
        notes = [e.text for e in panel.iter(SVG + "text") if "note" in (e.get("class") or "")]
        if notes != ([note] if note else []):
            fail("%s: the note is %r, %r expected" % (label, notes, note))
        for e in tree.iter():
            for name, value in e.attrib.items():
                if re.search(r"(?i)nan|inf", value) and name in ("d", "cx", "cy", "x", "y", "height"):
                    fail("%s: %s=%r" % (label, name, value))
    # 1e300 overflows single precision: the reader refuses the file.
    write_svd(os.path.join(work, "sv.svd"), ["5.0", "1e300", "1.0"], 3, 2)
    proc = subprocess.run(runner.export + ["sv", "sv2.svg"], cwd=work, capture_output=True)
    if (proc.returncode, proc.stdout.replace(b"\r", b"")) != \
            (1, b"\n Error reading singular values from file sv.svd.\n") or \
            os.path.exists(os.path.join(work, "sv2.svg")):
        fail("singular value 1e300: %r" % (proc,))


# Colour-vision deficiencies at full severity, as matrices on linear RGB
# (Machado, Oliveira and Fernandes, 2009).
DEFICIENCIES = {
    "normal vision": ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}


def lab(colour, matrix):
    """CIELAB (D65) of an sRGB colour "#rrggbb" as seen through MATRIX."""
    linear = []
    for i in (1, 3, 5):
        c = int(colour[i:i + 2], 16) / 255
        linear.append(c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4)
    r, g, b = (min(1, max(0, sum(m * c for m, c in zip(row, linear)))) for row in matrix)
    xyz = (0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
           0.0193 * r + 0.1192 * g + 0.9505 * b)
    f = [t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
         for t in (xyz[0] / 0.95047, xyz[1], xyz[2] / 1.08883)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def band_colours(path):
    style = "".join(e.text for e in ET.parse(path).iter(SVG + "style"))
    found = dict(re.findall(r"\.s(\d+)\{fill:(#[0-9a-fA-F]{6})\}", style))
    return [found[str(b)] for b in range(len(found))]


def colour_ramp(runner, work):
    """The bands' colours, for every number of bands: lightness rising from
    band to band and neighbours at least 10 apart (CIELAB) in normal vision
    and under protanopia, deuteranopia and tritanopia."""
    for bands in range(2, 9):
        n = bands
        write(os.path.join(work, "ramp.zlk"), CONTROL % n + "".join("q%d none factor 1.0\n" % k for k in range(n)))
        write_svd(os.path.join(work, "ramp.svd"), ["%d.0" % (n - k) for k in range(n)], n, bands)
        runner.run(runner.export, ["ramp", "ramp.svg"], work)
        colours = band_colours(os.path.join(work, "ramp.svg"))
        if len(colours) != bands:
            fail("colour ramp: %d colours for %d bands" % (len(colours), bands))
        for vision, matrix in DEFICIENCIES.items():
            seen = [lab(c, matrix) for c in colours]
            for b, (a, c) in enumerate(zip(seen, seen[1:])):
                difference = math.dist(a, c)
                if c[0] <= a[0] or difference < 10:
                    fail("colour ramp of %d bands, %s: bands %d and %d (%s, %s) are %.1f apart, lightness "
                         "%.1f then %.1f" % (bands, vision, b + 1, b + 2, colours[b], colours[b + 1],
                                            difference, a[0], c[0]))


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
        hostile_names(runner, work)
        singular_value_cases(runner, work)
        colour_ramp(runner, work)
        names_and_replacement(runner, work)
        long_names(runner, work)
        if options.platform == "linux":
            standard_output_failure(runner, work)
    print("check_export: every run agrees")


if __name__ == "__main__":
    main()
