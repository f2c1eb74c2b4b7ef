#!/usr/bin/env python3
"""Runs the readers' end-to-end cases through eigspan-export.

    export_cases.py [--emulator COMMAND] [--platform linux|windows] EXPORT CASES_DIR

Every case of CASES_DIR whose name begins with ctl_, svd_ or fault_ and
that expects the readers to refuse the input (status 1, two arguments, the
message on standard output, and nothing else about how the program is
started) runs again with eigspan-export, on the same files, with the
output name ARG.csv for the case's report name ARG. eigspan-export must
write the reader's message alone (the case's standard output from its last
empty line on, with no banner or progress line; the quotes that eigspan's
command line needs for a name with blanks left out), nothing on standard
error, end with status 1, and leave no output file (and every kept file as
it was). Prints each case's result; exits 1 when any failed.
"""
import argparse
import os
import shlex
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402

PREFIXES = ("ctl_", "svd_", "fault_")


def message_part(stdout):
    """The message that writmess wrote at the end of a run's output: from
    the last empty line on."""
    lines = stdout.split(b"\n")
    last = max(i for i, line in enumerate(lines[:-1]) if line == b"")
    return b"\n".join(lines[last:])


def takes(case):
    plain = (not case.shell and not case.after and case.limit_as is None and case.limit_fsize is None
             and case.stdout_to is None and case.stdout_head is None and not case.closed
             and case.kill_at is None and not case.unprivileged and case.max_rss is None
             and case.held is None and case.temporaries == 0 and not case.reports and not case.written)
    return plain and case.status == [1] and len(case.args) == 2 and case.expect_stdout is not None


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--emulator", type=shlex.split, default=[])
    options.add_argument("--platform", choices=["linux", "windows"], default="linux")
    options.add_argument("program")
    options.add_argument("cases")
    arguments = options.parse_args()
    windows = arguments.platform == "windows"
    target = argparse.Namespace(emulator=arguments.emulator, cr="\r" if windows else "", holder=None)
    program = os.path.abspath(arguments.program)
    failed, ran = [], 0
    for name in sorted(os.listdir(arguments.cases)):
        if not name.endswith(".case") or not name.startswith(PREFIXES):
            continue
        path = os.path.join(arguments.cases, name)
        with tempfile.TemporaryDirectory(prefix="eigspan-export-case-") as run_dir:
            case = run_case.Case(path, run_dir)
            for kind, arg, lines in run_case.parse(path):
                run_case.SECTIONS[kind](case, arg, lines)
            if not takes(case) or (windows and run_case.windows_skip(case) is not None):
                continue
            # Quotes that hold eigspan's command line together are no part
            # of the name that an ordinary argument gives.
            case.args[0] = case.args[0].replace(b'"', b"").replace(b"'", b"")
            report = case.args[1].decode("utf-8")
            output = report + ".csv"
            case.args[1] = output.encode("utf-8")
            case.expect_stdout = message_part(case.expect_stdout)
            case.expect_stderr = b""
            case.stderr_re = None
            case.absent = [output if a == report else a for a in case.absent]
            if output not in case.absent:
                case.absent.append(output)
            if windows:
                run_case.expect_windows_lines(case)
            proc = run_case.run(case, program, None, target)
            ran += 1
            print("=== " + name)
            if not run_case.check(case, proc, target.cr):
                failed.append(name)
    print("%d reader cases through eigspan-export, %d failed%s" % (
        ran, len(failed), ": " + ", ".join(failed) if failed else ""))
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
