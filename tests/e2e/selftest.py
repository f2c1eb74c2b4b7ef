#!/usr/bin/env python3
"""Checks that run_case.py fails where it must, and starts the program as
it says.

    selftest.py [--kill-at-library PATH] [--emulator COMMAND]
                [--platform linux|windows] PROGRAM

Each row below is a throwaway case, written to a temporary directory and run
with run_case.py (beside this file) on PROGRAM, the built eigspan, or on
/bin/sh where the case looks at how the program was started. A row holds
when the runner exits with the status given and its output holds every text
given. A case that holds comes first, so that the failing rows fail for
their own reason. --emulator and --platform are passed on to the runner (for
the Windows program under wine); the rows on /bin/sh need a Linux program
and are left out then. The Linux program's lines, held against the
expectations of the Windows program, must fail: a missing CR is never taken
for a line end. The sections of run_case.py's table must also be the ones
that its docstring lists.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_case.py")

MISSING_CONTROL_FILE = """=== args
nosuch
out.txt
=== status 1
=== stdout

 EIGSPAN version 14.02. Brenvale.

 - reading ZELK control file nosuch.zlk...

 Cannot open ZELK control file {name}.
=== absent out.txt
"""

# name, program ("eigspan" or "sh"), case text, runner status, texts its
# output must hold ("{case}" stands for the case file's path)
ROWS = [
    ("a case that holds", "eigspan", MISSING_CONTROL_FILE.format(name="nosuch.zlk"), 0, []),
    ("a wrong expected standard output", "eigspan", MISSING_CONTROL_FILE.format(name="nosuch.zlj"), 1,
     ["--- standard output differs", "+ Cannot open ZELK control file nosuch.zlk."]),
    ("an unknown escape", "eigspan", "=== args\nnosuch\\q\nout.txt\n", 2,
     ["{case}: in section '=== args': unknown escape '\\q'"]),
    ("a \\x without two hexadecimal digits", "eigspan", "=== bytes case1.zlk\nzcf\\x4\n", 2,
     ["{case}: in section '=== bytes case1.zlk': malformed escape '\\x4'"]),
    ("an unknown section", "eigspan", "=== stdot\n", 2, ["{case}: unknown section '=== stdot'"]),
    ("a temporary report file left behind", "eigspan",
     MISSING_CONTROL_FILE.format(name="nosuch.zlk") + "=== shell\nmkdir d\n: > d/.out.txt.eigspan-Ab3dE9\n", 1,
     ["--- 1 temporary report files (.eigspan-) in the run directory, 0 expected: d/.out.txt.eigspan-Ab3dE9"]),
    ("a temporary report file expected", "eigspan",
     MISSING_CONTROL_FILE.format(name="nosuch.zlk") + "=== shell\n: > .out.txt.eigspan-Ab3dE9\n"
     "=== temporaries 1\n", 0, []),
    # The runner itself runs with these ignored (see below), as it might be
    # when started in the background; the program must not inherit them.
    ("no signal ignored or blocked", "sh",
     "=== args\n-c\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status\n=== limit-fsize 1000000\n"
     "=== stdout\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n", 0, []),
    ("a skip-unless whose check fails", "eigspan",
     "=== skip-unless the machine lacks what the case needs\nfalse\n" + MISSING_CONTROL_FILE.format(name="nosuch.zlj"),
     77, ["skipped: the machine lacks what the case needs"]),
    ("a skip-unless whose check holds", "eigspan",
     "=== skip-unless never\ntrue\n" + MISSING_CONTROL_FILE.format(name="nosuch.zlk"), 0, []),
    # The peak is the program's alone: a shell that does nothing stays far
    # below the runner's own size, which a child that Python forks has.
    ("a peak within max-rss", "sh", "=== args\n-c\ntrue\n=== max-rss 4096\n=== stdout\n", 0, []),
    ("a peak above max-rss", "sh", "=== args\n-c\ntrue\n=== max-rss 1\n=== stdout\n", 1,
     ["--- peak resident memory ", " KiB, at most 1 KiB expected"]),
    ("standard input and standard error closed", "sh",
     "=== args\n-c\nfor d in 0 1 2; do [ -e /proc/$$/fd/$d ] || echo $d; done\n"
     "=== stdin-closed\n=== stderr-closed\n=== stdout\n0\n2\n", 0, []),
    ("started on CPU 0 alone", "sh",
     "=== args\n-c\nexec grep Cpus_allowed_list /proc/self/status\n=== taskset 0\n"
     "=== stdout\nCpus_allowed_list:\t0\n", 0, []),
]

# Run with --platform windows on the Linux program, whose lines end without CR.
WINDOWS_EXPECTATIONS_ROWS = [
    ("lines without CR against the Windows expectations", "eigspan",
     MISSING_CONTROL_FILE.format(name="nosuch.zlk"), 1,
     ["--- standard output differs", "expected bytes: b'\\r\\n EIGSPAN version 14.02. Brenvale.\\r\\n"]),
]

KILL_AT_ROWS = [
    ("killed at write", "eigspan", "=== kill-at write\n=== status -9\n=== stdout\n", 0, []),
]

IGNORED_IN_RUNNER = [signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGPIPE, signal.SIGXFSZ]


def ignore_signals():
    for number in IGNORED_IN_RUNNER:
        signal.signal(number, signal.SIG_IGN)


def check_row(row, programs, runner_options, work):
    """Runs one row; returns what is wrong with it, or None."""
    name, program, text, status, texts = row
    path = os.path.join(work, re.sub(r"[^a-z0-9]+", "_", name) + ".case")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    done = subprocess.run([sys.executable, RUNNER] + runner_options + [programs[program], path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=ignore_signals,
                          timeout=300)
    output = done.stdout.decode("utf-8", "replace")
    problems = []
    if done.returncode != status:
        problems.append(f"runner exit status {done.returncode}, expected {status}")
    if "Traceback" in output:
        problems.append("a Python traceback")
    for wanted in texts:
        wanted = wanted.replace("{case}", path)
        if wanted not in output:
            problems.append(f"no {wanted!r} in the output")
    if not problems:
        return None
    return "; ".join(problems) + "\n" + output


def check_docstring():
    """Returns what is wrong between the docstring's list of sections and the
    table of handlers, or None."""
    sys.dont_write_bytecode = True  # nothing left in the source tree
    sys.path.insert(0, HERE)
    import run_case as module  # the runner, for its table and docstring
    listed = set(re.findall(r"^  === ([a-z-]+)", module.__doc__ or "", re.MULTILINE))
    handled = set(getattr(module, "SECTIONS", {}))
    if listed == handled:
        return None
    return (f"listed but not handled: {sorted(listed - handled)}; "
            f"handled but not listed: {sorted(handled - listed)}")


def main():
    options = argparse.ArgumentParser(description="Checks run_case.py on throwaway cases.")
    options.add_argument("--kill-at-library", metavar="PATH")
    options.add_argument("--emulator", metavar="COMMAND")
    options.add_argument("--platform", choices=["linux", "windows"], default="linux")
    options.add_argument("program")
    arguments = options.parse_args()
    programs = {"eigspan": os.path.abspath(arguments.program), "sh": "/bin/sh"}
    windows = arguments.platform == "windows"
    runner_options = ["--platform", arguments.platform]
    if arguments.emulator is not None:
        runner_options += ["--emulator", arguments.emulator]
    # (rows, extra runner options)
    batches = [([row for row in ROWS if not (windows and row[1] == "sh")], [])]
    if windows:
        print("not checked on windows: " + ", ".join(row[0] for row in ROWS if row[1] == "sh"))
    else:
        batches.append((WINDOWS_EXPECTATIONS_ROWS, ["--platform", "windows"]))
    if arguments.kill_at_library is not None:
        batches.append((KILL_AT_ROWS, ["--kill-at-library", os.path.abspath(arguments.kill_at_library)]))
    else:
        print("not checked without --kill-at-library: " + ", ".join(row[0] for row in KILL_AT_ROWS))

    failed = 0

    def report(name, problem):
        nonlocal failed
        if problem is None:
            print(f"ok    {name}", flush=True)
        else:
            print(f"FAIL  {name}: {problem}", flush=True)
            failed += 1

    with tempfile.TemporaryDirectory(prefix="eigspan-selftest-") as work:
        for rows, extra in batches:
            for row in rows:
                report(row[0], check_row(row, programs, runner_options + extra, work))
    report("the docstring lists every section", check_docstring())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
