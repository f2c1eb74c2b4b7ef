#!/usr/bin/env python3
"""Opens eigspan-export's SVG and HTML in a real browser, headless, and
checks what it draws.

    check_browser.py EXPORT [--emulator COMMAND] [--screenshots DIR]

Debian's chromium with chromium-driver, driven by python3-selenium, opens
the files from the disk (file://) for the example, generated runs of 20,
1000 and 20,000 parameters, a run of hostile names and one whose file
names are long, and checks, by what the browser lays out and paints:

- the chart: drawn (a screenshot that is not blank, a bar for each bar the
  chart should have), its title and subtitle within its width, the names
  under the bars apart from each other and above the legend;
- the table: a click on a header's button sorts by that column (again:
  the other way), and so do Enter and Space on it, with aria-sort telling
  the order; # sorts back to the control file's order; the first row drawn
  is the one expected;
- the filter: the rows whose names do not hold the text have no box on the
  page, the count says how many are shown, and the picture changes;
- the header: opaque while the rows scroll under it (the same pixels at
  two scroll positions, while the rows beneath differ);
- Tab through the page at 20,000 rows, each step timed (a step that takes
  more than 30 s counts as a frozen page);
- the page printed to PDF on A4 (chromium's printing through the driver,
  read back by pdftotext): every row's last column whole, and the singular
  values there;
- names and numbers that never break inside, in a narrow window, and a
  page that long file names do not widen;
- hostile names: the page and the chart load without an error, one script
  on the page, the names shown as they should be.

Every check runs and is reported, passed or failed; the script exits 1 when
any failed. --screenshots keeps the example's pictures there
(eigspan-export-chart.png, eigspan-export-page.png). Exits 77 (a skip) when
the browser, the driver or pdftotext is not installed.
"""
import argparse
import base64
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
PDFTOTEXT = "/usr/bin/pdftotext"
FROZEN = 30.0  # seconds for one Tab step


class Checks:
    """The checks' results, in order."""

    def __init__(self):
        self.results = []

    def record(self, name, ok, detail=""):
        self.results.append((name, ok, detail))
        print("check_browser: %s %s%s" % ("ok    " if ok else "FAILED", name, ": " + detail if detail else ""),
              flush=True)
        return ok

    def run(self, name, function, *args):
        """Runs FUNCTION(*args), which returns (ok, detail); an exception
        is a failure."""
        try:
            ok, detail = function(*args)
        except Exception as error:  # a check that cannot even run has failed
            ok, detail = False, "%s: %s" % (type(error).__name__, str(error).splitlines()[0] if str(error) else "")
        return self.record(name, ok, detail)

    def failed(self):
        return [name for name, ok, _ in self.results if not ok]


def png_pixels(data):
    """The rows of an 8-bit RGB or RGBA PNG as bytes of RGB, and its width."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("the screenshot is not a PNG")
    pos, idat = 8, b""
    width = height = kind = 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                raise ValueError("unexpected PNG form %d/%d" % (depth, kind))
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = 3 if kind == 2 else 4
    stride = width * bpp
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if filter_type == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif filter_type == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif filter_type == 3:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (a + previous[i]) // 2) & 255
        elif filter_type == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        rows.append(bytes(line) if bpp == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
    return rows, width


def crop(rows, box):
    """The pixels of the box (x, y, width, height, in whole pixels)."""
    x, y, w, h = (int(round(v)) for v in box)
    return [row[x * 3:(x + w) * 3] for row in rows[y:y + h]]


def colours(rows):
    seen = set()
    for row in rows[::4]:
        for x in range(0, len(row) // 3, 4):
            seen.add(row[x * 3:x * 3 + 3])
            if len(seen) > 1000:
                return len(seen)
    return len(seen)


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1100,900", "--force-device-scale-factor=1"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def console(driver):
    messages = driver.get_log("browser")
    return not messages, "the console holds %r" % messages[:3] if messages else ""


def bars_expected(n):
    return n if n <= 1000 else 500


# --- the chart --------------------------------------------------------------

def chart_drawn(driver, n, screenshot):
    bars = driver.execute_script("return document.querySelectorAll('rect.bar').length")
    shares = driver.execute_script("return document.querySelectorAll('path.share').length")
    picture = driver.find_element("tag name", "svg").screenshot_as_png
    if screenshot:
        with open(screenshot, "wb") as f:
            f.write(picture)
    count = colours(png_pixels(picture)[0])
    ok = bars == bars_expected(n) and shares > 0 and count >= 6
    return ok, "%d bars (%d expected), %d share paths, %d colours" % (bars, bars_expected(n), shares, count)


def chart_texts_fit(driver):
    """The title and subtitle lines within the chart's width; the names
    under the bars apart and above the legend."""
    found = driver.execute_script("""
        var svg = document.querySelector('svg'), box = svg.getBoundingClientRect(), wide = [];
        svg.querySelectorAll('text').forEach(function (t) {
          var r = t.getBoundingClientRect();
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5) wide.push(t.textContent.slice(0, 40));
        });
        // Upright names: apart when their centres lie at least a font size
        // apart.
        var names = Array.prototype.map.call(svg.querySelectorAll('text.bar-name, text.name'), function (t) {
          var r = t.getBoundingClientRect();
          return {centre: (r.left + r.right) / 2, bottom: r.bottom,
                  em: parseFloat(getComputedStyle(t).fontSize) * box.width / svg.viewBox.baseVal.width};
        });
        var overlaps = 0;
        for (var i = 1; i < names.length; ++i)
          if (names[i].centre - names[i - 1].centre < names[i].em - 0.01) ++overlaps;
        var legend = Array.prototype.filter.call(svg.querySelectorAll('text.label'), function (t) {
          return /^Share of eigenvector|^No eigenvector/.test(t.textContent); })[0];
        var top = legend ? legend.getBoundingClientRect().top : Infinity, under = 0;
        names.forEach(function (r) { if (r.bottom > top) ++under; });
        return [wide, overlaps, under, names.length];""")
    wide, overlaps, under, names = found
    ok = not wide and overlaps == 0 and under == 0
    return ok, "%d names; texts beyond the width %r, %d names overlapping, %d over the legend" % (
        names, wide[:3], overlaps, under)


# --- the table ----------------------------------------------------------------

def column(driver, c):
    return driver.execute_script(
        "return Array.prototype.map.call(document.getElementById('parameters').tBodies[0].rows,"
        " function (r) { return r.cells[%d].textContent; })" % c)


def full_values(driver, c):
    """Column C's figures, from each cell's title (the full value) where
    it has one."""
    return [float(v) if v not in ("", "nan") else float("-inf") for v in driver.execute_script(
        "return Array.prototype.map.call(document.getElementById('parameters').tBodies[0].rows,"
        " function (r) { var c = r.cells[%d]; return c.title || c.textContent; })" % c)]


def first_drawn(driver, c):
    """The text in column C of the row drawn highest on the page."""
    return driver.execute_script("""
        var best = null, top = Infinity;
        var rows = document.getElementById('parameters').tBodies[0].rows;
        for (var i = 0; i < rows.length; ++i) {
          var r = rows[i].getClientRects();
          if (r.length && r[0].height > 0 && r[0].top < top) { top = r[0].top; best = rows[i]; }
          if (r.length && r[0].top > top + 100) break;
        }
        return best ? best.cells[arguments[0]].textContent : null;""", c)


def heading(driver, name):
    """The header cell of column NAME and its index."""
    heads = driver.find_elements("css selector", "#parameters thead th")
    for i, head in enumerate(heads):
        if head.text.replace("\n", "").replace("\u25b2", "").replace("\u25bc", "").strip() == name:
            return head, i
    raise LookupError("no column %r" % name)


def layout_time(driver, script, *args):
    return driver.execute_script(
        "var t = performance.now();" + script + "; void document.body.offsetHeight;"
        " return (performance.now() - t) / 1000", *args)


def clickable(head):
    """The header's button, or the header itself where it has none."""
    buttons = head.find_elements("tag name", "button")
    return buttons[0] if buttons else head


def sort_by_click(driver, timing):
    head, c = heading(driver, "identifiability")
    values = full_values(driver, c)
    button = clickable(head)
    timing["sort"] = layout_time(driver, "arguments[0].click()", button)
    got = full_values(driver, c)
    first = first_drawn(driver, c)
    want_first = driver.execute_script(
        "return document.getElementById('parameters').tBodies[0].rows[0].cells[arguments[0]].textContent", c)
    ok = got == sorted(values, reverse=True) and head.get_attribute("aria-sort") == "descending" \
        and first == want_first
    button.click()
    ok = ok and full_values(driver, c) == sorted(values) and head.get_attribute("aria-sort") == "ascending"
    names_head, names_c = heading(driver, "parameter")
    names = column(driver, names_c)
    clickable(names_head).click()
    ok = ok and column(driver, names_c) == sorted(names)
    return ok, "sorted in %.3f s; the first row drawn shows %r" % (timing["sort"], first)


def sort_by_keyboard(driver):
    from selenium.webdriver.common.keys import Keys
    head, c = heading(driver, "lowest")
    values = full_values(driver, c)
    button = head.find_element("tag name", "button")
    button.send_keys(Keys.ENTER)
    by_enter = full_values(driver, c) == sorted(values, reverse=True) \
        and head.get_attribute("aria-sort") == "descending"
    button.send_keys(Keys.SPACE)
    by_space = full_values(driver, c) == sorted(values) and head.get_attribute("aria-sort") == "ascending"
    focused = driver.execute_script("return document.activeElement === arguments[0]", button)
    return by_enter and by_space and focused, "Enter sorts: %s, Space sorts: %s, the button keeps the focus: %s" % (
        by_enter, by_space, focused)


def sort_back(driver, n):
    """# sorts back to the control file's order, whatever came before."""
    head, c = heading(driver, "#")
    head.find_element("tag name", "button").click()
    order = column(driver, c)
    ok = order == [str(k + 1) for k in range(n)] and head.get_attribute("aria-sort") == "ascending"
    return ok, "the first rows are %r" % order[:3]


def filter_rows(driver, timing):
    names_c = heading(driver, "parameter")[1]
    names = column(driver, names_c)
    text = names[len(names) // 3][:-1]  # a name less its last character
    driver.execute_script("window.scrollTo(0, document.getElementById('parameters').offsetTop - 100)")
    before = driver.get_screenshot_as_png()
    box = driver.find_element("id", "filter")
    timing["filter"] = layout_time(driver, "var b = arguments[0]; b.value = arguments[1];"
                                   " b.dispatchEvent(new Event('input'))", box, text)
    box.clear()
    box.send_keys(text)
    driver.execute_script("window.scrollTo(0, document.getElementById('parameters').offsetTop - 100)")
    after = driver.get_screenshot_as_png()
    drawn = driver.execute_script("""
        var rows = document.getElementById('parameters').tBodies[0].rows, drawn = [];
        for (var i = 0; i < rows.length; ++i) {
          var r = rows[i].getClientRects();
          if (r.length && r[0].height > 0) drawn.push(rows[i].cells[arguments[0]].textContent);
        }
        return drawn;""", names_c)
    want = [v for v in column(driver, names_c) if text in v]
    shown = driver.find_element("id", "shown").text
    ok = drawn == want and shown == str(len(want)) and before != after
    box.clear()
    driver.execute_script("var b = arguments[0]; b.value = ''; b.dispatchEvent(new Event('input'))", box)
    return ok, "filter %r: %d rows drawn, %d match, the count says %s; the picture changed: %s; in %.3f s" % (
        text, len(drawn), len(want), shown, before != after, timing["filter"])


def opaque_header(driver, keep):
    """The sticky header at two scroll positions: the same pixels, while the
    rows right under it differ."""
    top = driver.execute_script("return document.getElementById('parameters').getBoundingClientRect().top"
                                " + window.scrollY")
    pictures = []
    for offset in (300, 437):
        driver.execute_script("window.scrollTo(0, arguments[0])", top + offset)
        box = driver.execute_script(
            "var h = document.querySelectorAll('#parameters th'), a = h[0].getBoundingClientRect(),"
            " b = h[h.length - 1].getBoundingClientRect();"
            " return [a.left, a.top, b.right - a.left, a.height]")
        rows, width = png_pixels(driver.get_screenshot_as_png())
        inner = (max(0, box[0]), max(0, box[1]), min(box[2], width - box[0]), box[3])
        below = (inner[0], inner[1] + inner[3] + 2, inner[2], 40)
        pictures.append((crop(rows, inner), crop(rows, below), box[1]))
        if keep:
            with open(keep, "wb") as f:
                f.write(driver.get_screenshot_as_png())
            keep = None
    (head_a, rows_a, top_a), (head_b, rows_b, top_b) = pictures
    stuck = abs(top_a) < 1 and abs(top_b) < 1
    ok = stuck and head_a == head_b and rows_a != rows_b
    driver.execute_script("window.scrollTo(0, 0)")
    return ok, "header at the top: %s; its pixels the same at both: %s; the rows under it differ: %s" % (
        stuck, head_a == head_b, rows_a != rows_b)


def tab_through(driver, steps=12):
    """Tab from the top of the page, step by step, each timed until the
    focus has moved and the page is laid out."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    driver.execute_script("window.scrollTo(0, 0); if (document.activeElement) document.activeElement.blur();")
    times, focused = [], []
    for _ in range(steps):
        t = time.perf_counter()
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused.append(driver.execute_script(
            "void document.body.offsetHeight; var e = document.activeElement;"
            " return e ? e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ':' + e.textContent.slice(0, 20) : ''"))
        times.append(time.perf_counter() - t)
        if times[-1] > FROZEN:
            break
    buttons = len(set(f for f in focused if f.startswith("button:")))
    ok = max(times) <= FROZEN and buttons == 8
    return ok, "%d header buttons reached; steps %s s" % (buttons, " ".join("%.3f" % t for t in times))


# The width of an A4 page within margins of 12 mm, in CSS pixels.
A4_WIDTH = round((210 - 2 * 12) / 25.4 * 96)


def printed(driver, work, label):
    """The page printed to PDF on A4: laid out for print at the page's
    width, every column lies within it and no figure overflows its cell;
    in the PDF (pdftotext) each row's last column whole, and the singular
    values there."""
    from selenium.webdriver.common.print_page_options import PrintOptions
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": A4_WIDTH, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    beyond = driver.execute_script("""
        var width = document.documentElement.clientWidth, beyond = [];
        document.querySelectorAll('#parameters th, #parameters td').forEach(function (cell) {
          var r = cell.getBoundingClientRect();
          if (r.right > width + 0.5 || cell.scrollWidth > cell.clientWidth + 1) beyond.push(cell.textContent);
        });
        return beyond;""")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    options = PrintOptions()
    options.page_width = 21.0
    options.page_height = 29.7
    options.background = True
    pdf = os.path.join(work, label + ".pdf")
    with open(pdf, "wb") as f:
        f.write(base64.b64decode(driver.print_page(options)))
    text = subprocess.run([PDFTOTEXT, "-layout", pdf, "-"], capture_output=True, check=True).stdout.decode()
    words = set(text.split())
    last = driver.execute_script(
        "return Array.prototype.map.call(document.getElementById('parameters').tBodies[0].rows,"
        " function (r) { return r.cells[r.cells.length - 1].textContent; })")
    singular = driver.execute_script(
        "var e = document.getElementById('singular-values-list') || document.querySelector('p.values');"
        " return e ? e.textContent.split(/\\s+/).filter(Boolean) : []")
    cut = [v for v in last if v not in words]
    missing = [v for v in singular if v not in words]
    ok = not beyond and not cut and not missing and singular and "identifiability" in words
    return ok, "%d cells beyond the page's %d px or their own width (%r); %d of %d last-column texts cut or " \
        "missing in the PDF (%r), %d of %d singular values missing" % (
            len(beyond), A4_WIDTH, beyond[:3], len(cut), len(last), cut[:3], len(missing), len(singular))


def unbroken(driver):
    """In a narrow window, no header word and no number breaks over two
    lines: each text of a cell (a header's pieces between its break points)
    lies on one line."""
    driver.set_window_size(600, 900)
    broken = driver.execute_script("""
        var broken = [];
        document.querySelectorAll('#parameters th, #parameters td:not(.name)').forEach(function (cell) {
          var walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT), node;
          while ((node = walk.nextNode())) {
            if (!node.textContent.trim()) continue;
            var range = document.createRange(); range.selectNodeContents(node);
            if (range.getClientRects().length > 1) broken.push(node.textContent);
          }
        });
        return broken;""")
    driver.set_window_size(1100, 900)
    return not broken, "texts broken over lines: %r" % broken[:5] if broken else ""


def not_widened(driver):
    wide = driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
    return wide[0] <= wide[1], "the page is %d px wide in a window of %d" % tuple(wide)


def hostile_page(driver, expected):
    scripts, bars = driver.execute_script(
        "return [document.scripts.length, document.querySelectorAll('svg rect.bar').length]")
    names = column(driver, heading(driver, "parameter")[1])
    ok = scripts == 1 and names == expected and bars == len(expected)
    return ok, "%d scripts, %d bars, names %s" % (scripts, bars, "as expected" if names == expected else repr(names))


def hostile_chart(driver, n):
    found = driver.execute_script(
        "return [document.documentElement.tagName, document.getElementsByTagName('parsererror').length,"
        " document.querySelectorAll('rect.bar').length]")
    return found[0] == "svg" and found[1] == 0 and found[2] == n, "root %s, %d parser errors, %d bars" % tuple(found)


# --- the runs ---------------------------------------------------------------

HOSTILE = [b"a\x00b", b"c\x01\x1b[", b"d\xc2\x85\xc2\x9f", b"e\xef\xbf\xbe", b"f\xef\xbf\xbf",
           b"g\xed\xa0\x80", b"h\xff\xfez", b"i\x7f", b"]]>", b"</script>", b"<b>&amp;'\"x",
           b"<img/src=x>", b"=1+2"]


def shown_name(name):
    text = name.decode("utf-8", "replace")
    return "".join("\ufffd" if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or c in "\ufffe\uffff" else c
                   for c in text)


def write_hostile(prefix):
    n = len(HOSTILE)
    with open(prefix + ".zlk", "wb") as f:
        f.write(b"zcf\n* control data\nrestart estimation\n%d 0 1 0\n* parameter groups\ng relative 0.01\n"
                b"* parameter data\n" % n)
        for name in HOSTILE:
            f.write(name + b" none factor 1.0\n")
    with open(prefix + ".svd", "w") as f:
        f.write("SVD\nOPTIMISATION ITERATION NO. : 1\nMARQUARDT LAMBDA = 0.0\nSINGULAR VALUES\n"
                + " ".join("%d.0" % (n - k) for k in range(n)) + "\nEIGENVECTORS\n"
                + "".join(" ".join("0.5" if j in (k, (k + 1) % n) else "0" for j in range(n)) + "\n"
                          for k in range(n)) + "Number of dimensions = 4\n")
    return n, [shown_name(name) for name in HOSTILE]


def main():
    parser = argparse.ArgumentParser(usage="check_browser.py EXPORT [--emulator COMMAND] [--screenshots DIR]")
    parser.add_argument("export")
    parser.add_argument("--emulator")
    parser.add_argument("--screenshots")
    options = parser.parse_args()
    screenshots = os.path.abspath(options.screenshots) if options.screenshots else None
    try:
        import selenium  # noqa: F401
    except ImportError:
        # Debian's python3-selenium belongs to the system's interpreter,
        # which need not be the one that runs this script.
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
        print("check_browser: python3-selenium is not installed: skipped")
        sys.exit(77)
    for tool in (CHROMIUM, DRIVER, PDFTOTEXT):
        if not os.path.exists(tool):
            print("check_browser: %s is not installed: skipped" % tool)
            sys.exit(77)
    export = (shlex.split(options.emulator) if options.emulator else []) + [os.path.abspath(options.export)]
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="eigspan-export-browser-") as work:
        runs = [("demo", 8)]
        for ext in (".zlk", ".svd"):
            shutil.copy(os.path.join(ROOT, "examples", "demo" + ext), work)
        for n, dimension in ((20, 12), (200, 150), (1000, 600), (20000, 30)):
            generate.write_run(os.path.join(work, "gen%d" % n), n, dimension, seed=n)
            runs.append(("gen%d" % n, n))
        deep = os.path.join(work, "d" * 100, "e" * 100)
        os.makedirs(deep)
        long_base = os.path.join(deep, "a long run name " + "r" * 80)
        generate.write_run(long_base, 12, 6, seed=7)
        hostile_n, hostile_names = write_hostile(os.path.join(work, "hostile"))
        driver = start_browser(os.path.join(work, "profile"))
        try:
            for base, n in runs + [("long", 12), ("hostile", hostile_n)]:
                source = long_base if base == "long" else base
                made = True
                for ext in ("svg", "html"):
                    proc = subprocess.run(export + [source, base + "." + ext], cwd=work, capture_output=True)
                    made = checks.record("%s.%s written" % (base, ext), proc.returncode == 0,
                                         "status %d %r" % (proc.returncode, proc.stdout + proc.stderr)) and made
                if not made:
                    continue
                keep = screenshots and base == "demo"
                url = "file://" + os.path.join(work, base)
                driver.set_window_size(1100, 900)
                driver.get(url + ".svg")
                if base == "hostile":
                    checks.run("hostile.svg loads", hostile_chart, driver, n)
                checks.run(base + ".svg drawn", chart_drawn, driver, n,
                           os.path.join(screenshots, "eigspan-export-chart.png") if keep else None)
                if n <= 1000:
                    checks.run(base + ".svg texts fit", chart_texts_fit, driver)
                checks.run(base + ".svg console", console, driver)
                driver.get(url + ".html")
                label = base + ".html"
                timing = {"sort": float("nan"), "filter": float("nan")}
                if base == "hostile":
                    checks.run(label + " hostile names", hostile_page, driver, hostile_names)
                    checks.run(label + " console", console, driver)
                    continue
                if base == "long":
                    checks.run(label + " long file names wrap", not_widened, driver)
                    checks.run(label + " chart texts fit", chart_texts_fit, driver)
                    continue
                if n <= 20:
                    checks.run(label + " unbroken in a narrow window", unbroken, driver)
                checks.run(label + " sort by click", sort_by_click, driver, timing)
                checks.run(label + " sort by keyboard", sort_by_keyboard, driver)
                checks.run(label + " # sorts back", sort_back, driver, n)
                checks.run(label + " filter hides", filter_rows, driver, timing)
                if n >= 200:  # rows enough to scroll under the header
                    checks.run(label + " opaque header", opaque_header, driver, None)
                if base in ("demo", "gen200"):
                    checks.run(label + " printed on A4", printed, driver, work, base)
                checks.run(label + " console", console, driver)
                if n >= 20000:
                    checks.run(label + " Tab through", tab_through, driver)
                if keep:
                    driver.get(url + ".html")  # as it opens
                    driver.set_window_size(1100, 1500)
                    driver.execute_script("window.scrollTo(0, 0)")
                    driver.save_screenshot(os.path.join(screenshots, "eigspan-export-page.png"))
                    driver.set_window_size(1100, 900)
                print("check_browser: %s: %d parameters, sorted in %.3f s, filtered in %.3f s"
                      % (base, n, timing["sort"], timing["filter"]), flush=True)
        finally:
            driver.quit()
    failed = checks.failed()
    if failed:
        print("check_browser: %d of %d checks failed: %s" % (len(failed), len(checks.results), ", ".join(failed)))
        sys.exit(1)
    print("check_browser: all %d checks passed" % len(checks.results))


if __name__ == "__main__":
    main()
