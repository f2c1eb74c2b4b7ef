#!/usr/bin/env python3
"""Opens eigspan-export's SVG and HTML in a real browser, headless.

    check_browser.py EXPORT [--emulator COMMAND] [--screenshots DIR]

Debian's chromium with chromium-driver, driven by python3-selenium, opens
the files from the disk (file://) for the example and generated runs of 20,
1000 and 20,000 parameters, and checks: no message on the console, a chart
that is drawn (a screenshot that is not blank, a bar in the DOM for each
bar the chart should have), a click on a column's header that sorts the
table (again: the other way), a text in the filter box that hides the
rows whose names do not hold it, and (at 20 parameters and fewer) a table
whose header words and numbers do not break inside in a narrow window. --screenshots keeps the example's pictures
there (eigspan-export-chart.png, eigspan-export-page.png). Exits 77 (a
skip) when the browser or the driver is not installed, 1 on a failure.
"""
import argparse
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import generate  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def fail(text):
    print("check_browser: " + text, file=sys.stderr)
    sys.exit(1)


def png_colours(data):
    """The number of distinct pixels of an 8-bit RGB or RGBA PNG (at most 1000 counted)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    pos, idat = 8, b""
    width = height = kind = 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                fail("unexpected PNG form %d/%d" % (depth, kind))
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    bpp = 3 if kind == 2 else 4
    stride = width * bpp
    previous = bytearray(stride)
    seen = set()
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if filter_type == 1:
                line[i] = (line[i] + a) & 255
            elif filter_type == 2:
                line[i] = (line[i] + b) & 255
            elif filter_type == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filter_type == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if y % 4 == 0:
            for x in range(0, width, 4):
                seen.add(bytes(line[x * bpp:x * bpp + 3]))
        if len(seen) > 1000:
            break
    return len(seen)


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1100,900"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def console(driver, label):
    messages = [e for e in driver.get_log("browser")]
    if messages:
        fail("%s: the console holds %r" % (label, messages))


def bars_expected(n):
    return n if n <= 1000 else 500


def check_chart(driver, url, n, label, screenshot):
    driver.get(url)
    bars = driver.execute_script("return document.querySelectorAll('rect.bar').length")
    if bars != bars_expected(n):
        fail("%s: %d bars in the DOM, %d expected" % (label, bars, bars_expected(n)))
    shares = driver.execute_script("return document.querySelectorAll('path.share').length")
    if shares == 0:
        fail("%s: no shares drawn" % label)
    svg = driver.find_element("tag name", "svg")
    picture = svg.screenshot_as_png
    colours = png_colours(picture)
    if colours < 6:
        fail("%s: the chart's screenshot has %d colours: blank" % (label, colours))
    if screenshot:
        with open(screenshot, "wb") as f:
            f.write(picture)
    console(driver, label)


def table_column(driver, column):
    return driver.execute_script(
        "return Array.prototype.map.call(document.getElementById('parameters').tBodies[0].rows,"
        " function (r) { return r.hidden ? null : r.cells[arguments[0]].textContent; })"
        .replace("arguments[0]", str(column)))


def check_unbroken(driver, label):
    """In a narrow window, no header word and no number breaks over two
    lines: each text of a cell (a header's pieces between its break points)
    lies on one line."""
    driver.set_window_size(600, 900)
    broken = driver.execute_script(
        "var broken = [];"
        " document.querySelectorAll('#parameters th, #parameters td').forEach(function (cell) {"
        "   for (var node = cell.firstChild; node; node = node.nextSibling) {"
        "     if (node.nodeType !== 3 || !node.textContent.trim()) continue;"
        "     var range = document.createRange(); range.selectNodeContents(node);"
        "     if (range.getClientRects().length > 1) broken.push(node.textContent);"
        "   }"
        " });"
        " return broken;")
    driver.set_window_size(1100, 900)
    if broken:
        fail("%s: texts broken over lines in a narrow window: %r" % (label, broken[:5]))


def check_page(driver, url, n, label, screenshot):
    check_chart(driver, url, n, label + " (page)", None)
    if n <= 20:
        check_unbroken(driver, label)
    rows = driver.execute_script("return document.getElementById('parameters').tBodies[0].rows.length")
    if rows != n:
        fail("%s: %d table rows for %d parameters" % (label, rows, n))
    names = table_column(driver, 0)
    values = [float(v) for v in table_column(driver, 6)]
    heads = driver.find_elements("css selector", "#parameters th")
    # identifiability: highest first; timed in the page, layout included
    took = driver.execute_script(
        "var t = performance.now(); arguments[0].click(); void document.body.offsetHeight;"
        " return (performance.now() - t) / 1000", heads[6])
    got = [float(v) for v in table_column(driver, 6)]
    if got != sorted(values, reverse=True):
        fail("%s: a click on identifiability does not sort it from the highest" % label)
    heads[6].click()
    if [float(v) for v in table_column(driver, 6)] != sorted(values):
        fail("%s: a second click does not sort it from the lowest" % label)
    heads[0].click()
    if table_column(driver, 0) != sorted(names):
        fail("%s: a click on parameter does not sort the names" % label)
    text = names[len(names) // 3][:-1]  # a name less its last character
    box = driver.find_element("id", "filter")
    filtering = driver.execute_script(
        "var t = performance.now(), box = arguments[0]; box.value = arguments[1];"
        " box.dispatchEvent(new Event('input')); void document.body.offsetHeight;"
        " return (performance.now() - t) / 1000", box, text)
    box.clear()
    box.send_keys(text)
    shown = [v for v in table_column(driver, 0) if v is not None]
    want = sorted(v for v in names if text in v)
    if shown != want:
        fail("%s: filter %r shows %d rows, %d expected" % (label, text, len(shown), len(want)))
    if driver.find_element("id", "shown").text != str(len(want)):
        fail("%s: the count of rows shown is %r" % (label, driver.find_element("id", "shown").text))
    if screenshot:
        driver.get(url)  # as it opens
        driver.set_window_size(1100, 1500)
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(screenshot)
        driver.set_window_size(1100, 900)
    console(driver, label + " (page)")
    return took, filtering


def main():
    parser = argparse.ArgumentParser(usage="check_browser.py EXPORT [--emulator COMMAND] [--screenshots DIR]")
    parser.add_argument("export")
    parser.add_argument("--emulator")
    parser.add_argument("--screenshots")
    options = parser.parse_args()
    emulator = options.emulator
    screenshots = os.path.abspath(options.screenshots) if options.screenshots else None
    args = [options.export]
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
    for tool in (CHROMIUM, DRIVER):
        if not os.path.exists(tool):
            print("check_browser: %s is not installed: skipped" % tool)
            sys.exit(77)
    export = (shlex.split(emulator) if emulator else []) + [os.path.abspath(args[0])]
    with tempfile.TemporaryDirectory(prefix="eigspan-export-browser-") as work:
        runs = [("demo", 8, os.path.join(ROOT, "examples"))]
        for n, dimension in ((20, 12), (1000, 600), (20000, 30)):
            generate.write_run(os.path.join(work, "gen%d" % n), n, dimension, seed=n)
            runs.append(("gen%d" % n, n, None))
        driver = start_browser(os.path.join(work, "profile"))
        try:
            for base, n, source in runs:
                if source:
                    for ext in (".zlk", ".svd"):
                        shutil.copy(os.path.join(source, base + ext), work)
                for ext in ("svg", "html"):
                    proc = subprocess.run(export + [base, base + "." + ext], cwd=work, capture_output=True)
                    if proc.returncode != 0:
                        fail("%s.%s: status %d %r" % (base, ext, proc.returncode, proc.stdout + proc.stderr))
                keep = screenshots and base == "demo"
                url = "file://" + os.path.join(work, base)
                check_chart(driver, url + ".svg", n, base + ".svg",
                            os.path.join(screenshots, "eigspan-export-chart.png") if keep else None)
                took, filtering = check_page(driver, url + ".html", n, base + ".html",
                                  os.path.join(screenshots, "eigspan-export-page.png") if keep else None)
                print("check_browser: %s: %d parameters, sorted in %.3f s, filtered in %.3f s"
                      % (base, n, took, filtering))
        finally:
            driver.quit()
    print("check_browser: every page and chart works")


if __name__ == "__main__":
    main()
