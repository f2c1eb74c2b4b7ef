#!/usr/bin/env python3
"""Runs one end-to-end case of eigspan in a fresh temporary directory.

    run_case.py [--kill-at-library PATH] [--emulator COMMAND]
                [--platform linux|windows] [--holder PATH] PROGRAM CASE

--kill-at-library names the preload library that === kill-at needs
(tests/e2e/kill_at.cpp, built on Linux; CTest passes it for every case).

--emulator runs PROGRAM through COMMAND (split at blanks as a shell would),
for instance "wine" for the Windows program; --platform names the system
PROGRAM is built for (default linux). On windows every line feed of the
expected standard output, standard error (=== stderr-match's \n too) and
report files becomes CR LF, the line end that the program writes there: a
line without its CR is a difference like any other. The cases that cannot
hold there are skipped, with the reason (see below). --holder names the
helper that holds a file open while it runs the program, for === held
(tests/windows/hold_file.cpp, built for Windows).

A case file is a list of sections, each opened by a line that begins with
"=== ". The lines of a section up to the next header are its content, each
ended by a newline; nothing else (no blank separator lines) belongs to it.
Lines before the first header are comments.

Escapes, in === args and === bytes: \\n, \\r, \\t, \\0, \\\\ and \\xHH (two
hexadecimal digits); any other backslash escape is an error in the case.

  === args              one argument per line, escapes decoded
  === file NAME         creates NAME in the run directory with the content
  === bytes NAME        creates NAME from the content's lines joined without
                        newlines, escapes decoded
  === copy NAME SOURCE  copies SOURCE (relative to tests/data) to NAME; SOURCE
                        is the last word, NAME may hold blanks
  === keep NAME         creates NAME with the content and expects it unchanged
  === shell             a shell script run in the directory before the program
                        (sh -e; $EIGSPAN names the program, so that a script
                        can run it too, for instance in a pipe, through the
                        emulator where there is one; $CR is the carriage
                        return that the program's lines end with before their
                        line feed: empty on linux); it fails the case when it
                        runs longer than SHELL_TIMEOUT seconds
  === after             a shell script run in the directory after the program
                        (sh -e), a check of what the run left: the case fails
                        when it exits with another status than 0, and shows
                        what it wrote, or runs longer than SHELL_TIMEOUT
  === skip-unless REASON  a shell script (sh -e) run in the directory first:
                        when it exits with another status than 0, the case is
                        skipped, saying REASON (for what the machine must
                        allow, such as mounting a file system as root)
  === limit-as BYTES    runs the program with that address-space limit; the
                        case is skipped when ASAN_OPTIONS is set (the asan
                        test preset sets it), since a sanitizer build cannot
                        start under such a limit
  === stdout-to PATH    sends standard output to PATH (relative to the run
                        directory) instead of comparing it
  === unprivileged      runs (a copy of) the program as user nobody (skipped
                        when not root)
  === stdout            the expected standard output, exactly
  === stderr            the expected standard error, exactly (default: empty)
  === stderr-match RE   standard error must match the regular expression
  === status N [M...]   the expected exit status (default 0); with several,
                        any of them (-N: ended by signal N)
  === limit-fsize BYTES runs the program with that file-size limit; a write
                        beyond it raises SIGXFSZ, whose disposition is the
                        default as for every run (see below)
  === max-rss KIB       the peak resident memory of the program alone must
                        stay at or under KIB kibibytes: the program is started
                        by GNU time (/usr/bin/time), a small process whose
                        child it is, since a child that Python forks carries
                        the runner's own peak (about 15 MiB) into the
                        program's
  === stdout-head N     standard output goes to a pipe whose reader takes the
                        first N bytes and then closes it (N = 0: closed before
                        the program starts); === stdout then compares the
                        bytes taken
  === stdout-closed     runs the program with standard output not open at all
  === stderr-closed     the same for standard error (=== stderr, default
                        empty, then compares nothing the program could write)
  === stdin-closed      the same for standard input
  === kill-at FUNCTION  runs the program with the kill-at library preloaded,
                        which kills it by SIGKILL the moment it calls the C
                        library function FUNCTION (write, close, fsync,
                        fdatasync, rename, renameat, unlink or
                        pthread_create, the start of a thread): === status -9
                        and the files then show what such a run leaves
                        behind (skipped without --kill-at-library)
  === taskset CPUS      runs the program with its CPU affinity set to CPUS, a
                        list such as 0 or 0,1 or 0-3, as `taskset -c CPUS`
                        would (skipped when the runner may not use them all)
  === report NAME       the expected content of NAME after the run, exactly
  === report-copy NAME SOURCE   the same, from a file in tests/data (SOURCE is
                        the last word)
  === absent NAME       NAME must not exist after the run
  === temporaries N     exactly N temporary report files are left in the run
                        directory after the run (default 0; see below)
  === written NAME      the expected content of NAME, a file that a shell
                        section writes (not the program): compared as it is
                        on every platform
  === held NAME         NAME is held open for the whole run by another
                        program (the --holder helper), as an editor holds the
                        file it shows; skipped on linux, where that keeps
                        nothing from replacing it
  === posix-only REASON skipped on windows, saying REASON: the case needs what
                        only a POSIX system has (a FIFO, a /dev name, names
                        that differ only in letter case or end in a dot)
  === windows-only REASON  skipped on linux, saying REASON: the case needs
                        what only the Windows program does (the double quotes
                        that the C runtime took from an argument with a blank
                        put back)

Skipped on windows without a word in the case: === limit-as and
=== limit-fsize (POSIX resource limits), === unprivileged (another user),
=== stdin-closed, === stdout-closed and === stderr-closed (wine opens a file
of its own at a descriptor that the runner closed, so the program starts
with it open), === kill-at (a Linux preload library), and arguments that
are not UTF-8 (they cannot pass the wide command line). === max-rss is not
checked there (the memory measured would be wine's as well as the
program's); the rest of such a case is.

After every run, the run directory and the directories below it are
searched for temporary report files, whose names hold ".eigspan-" (the
program writes the report as ".eigspan-XXXXXX" beside it and renames
it over NAME): there must be as many as === temporaries says, none unless
it says otherwise.

The program starts as a shell would start it: every signal's disposition
is the default (none ignored, even where the runner's own parent or Python
ignores SIGPIPE or SIGXFSZ) and no signal is blocked; so do the shell
sections.

The runner exits 0 when the case passes, 1 when it fails, 2 when the case
file is in error (an unknown section or escape, a malformed value) and 77
when the case is skipped.
"""
import argparse
import difflib
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
SKIP = 77  # the status that CTest's SKIP_RETURN_CODE takes as skipped
CASE_ERROR = 2
PROGRAM_TIMEOUT = 300  # seconds for the program's run
SHELL_TIMEOUT = 300  # seconds for each shell section
PEAK_TOOL = "/usr/bin/time"  # GNU time, which reports its child's peak
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\"}
HEX_DIGITS = "0123456789abcdefABCDEF"


class CaseError(Exception):
    """A section that the runner cannot follow; the text says why."""


def decode(text):
    """The bytes that `text` stands for, its escapes decoded; a backslash at
    the very end stands for itself."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("utf-8")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            digits = text[i + 2:i + 4]
            if len(digits) != 2 or any(d not in HEX_DIGITS for d in digits):
                raise CaseError(f"malformed escape '\\x{digits}': \\x takes two hexadecimal digits")
            out.append(int(digits, 16))
            i += 4
            continue
        if n not in ESCAPES:
            raise CaseError(f"unknown escape '\\{n}' (the escapes are \\n \\r \\t \\0 \\\\ \\xHH)")
        out += ESCAPES[n]
        i += 2
    return bytes(out)


def parse(path):
    sections = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    current = None
    for line in lines:
        if line.startswith("=== "):
            words = line[4:].split(" ", 1)
            current = [words[0], words[1] if len(words) > 1 else "", []]
            sections.append(current)
        elif current is not None:
            current[2].append(line)
    return [(kind, arg, lines) for kind, arg, lines in sections]


def content(lines):
    return "".join(line + "\n" for line in lines).encode("utf-8")


class Case:
    """What the sections of one case ask for: the files made in the run
    directory, how the program is started, and what the run must give."""

    def __init__(self, path, run_dir):
        self.path = path
        self.run_dir = run_dir
        self.args = []
        self.shell = []
        self.after = []
        self.limit_as = None
        self.limit_fsize = None
        self.stdout_to = None
        self.stdout_head = None
        self.closed = set()  # the descriptors that are not open at the start
        self.kill_at = None
        self.cpus = None
        self.unprivileged = False
        self.expect_stdout = None
        self.expect_stderr = b""
        self.stderr_re = None
        self.status = [0]
        self.max_rss = None
        self.reports = {}
        self.keep = {}
        self.absent = []
        self.temporaries = 0
        self.written = {}
        self.held = None
        self.posix_only = None
        self.windows_only = None
        self.skip_unless = []
        self.peak_file = None

    def put(self, name, data):
        with open(os.path.join(self.run_dir, name), "wb") as f:
            f.write(data)


def name_and_source(arg):
    """NAME and SOURCE of `NAME SOURCE`: SOURCE is the last word."""
    words = arg.rsplit(" ", 1)
    if len(words) != 2 or not words[0] or not words[1]:
        raise CaseError("needs a NAME and a SOURCE")
    return words[0], os.path.join(DATA, words[1])


def read_args(case, arg, lines):
    case.args = [decode(line) for line in lines]


def make_file(case, arg, lines):
    case.put(arg, content(lines))


def make_bytes(case, arg, lines):
    case.put(arg, decode("".join(lines)))


def copy_file(case, arg, lines):
    name, source = name_and_source(arg)
    shutil.copyfile(source, os.path.join(case.run_dir, name))


def keep_file(case, arg, lines):
    case.keep[arg] = content(lines)
    case.put(arg, case.keep[arg])


def add_shell(case, arg, lines):
    case.shell.append("\n".join(lines))


def add_after(case, arg, lines):
    case.after.append("\n".join(lines))


def expect_report(case, arg, lines):
    case.reports[arg] = content(lines)


def expect_report_copy(case, arg, lines):
    name, source = name_and_source(arg)
    with open(source, "rb") as f:
        case.reports[name] = f.read()


def expect_absent(case, arg, lines):
    case.absent.append(arg)


def expect_written(case, arg, lines):
    case.written[arg] = content(lines)


def add_skip_unless(case, arg, lines):
    if not arg:
        raise CaseError("needs the REASON")
    case.skip_unless.append((arg, "\n".join(lines)))


def posix_only(case, arg, lines):
    if not arg:
        raise CaseError("needs the REASON")
    case.posix_only = arg


def windows_only(case, arg, lines):
    if not arg:
        raise CaseError("needs the REASON")
    case.windows_only = arg


def value(attribute, convert=str):
    """A section whose argument, converted, is one setting."""
    def handler(case, arg, lines):
        setattr(case, attribute, convert(arg))
    return handler


def flag(attribute):
    """A section that, present, turns one setting on."""
    def handler(case, arg, lines):
        setattr(case, attribute, True)
    return handler


def text(attribute):
    """A section whose content is one expected text."""
    def handler(case, arg, lines):
        setattr(case, attribute, content(lines))
    return handler


def closes(descriptor):
    """A section that has the program start with `descriptor` not open."""
    def handler(case, arg, lines):
        case.closed.add(descriptor)
    return handler


def statuses(arg):
    return [int(word) for word in arg.split()]


def cpu_list(arg):
    """The CPUs of a list such as 0,2-3."""
    cpus = set()
    for part in arg.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    if not cpus:
        raise CaseError("needs CPUs")
    return cpus


# Every section, by the name in its header; the list at the top of this file
# says what each does.
SECTIONS = {
    "args": read_args,
    "file": make_file,
    "bytes": make_bytes,
    "copy": copy_file,
    "keep": keep_file,
    "shell": add_shell,
    "after": add_after,
    "limit-as": value("limit_as", int),
    "stdout-to": value("stdout_to"),
    "unprivileged": flag("unprivileged"),
    "stdout": text("expect_stdout"),
    "stderr": text("expect_stderr"),
    "stderr-match": value("stderr_re"),
    "status": value("status", statuses),
    "limit-fsize": value("limit_fsize", int),
    "max-rss": value("max_rss", int),
    "stdout-head": value("stdout_head", int),
    "stdin-closed": closes(0),
    "stdout-closed": closes(1),
    "stderr-closed": closes(2),
    "kill-at": value("kill_at"),
    "taskset": value("cpus", cpu_list),
    "report": expect_report,
    "report-copy": expect_report_copy,
    "absent": expect_absent,
    "temporaries": value("temporaries", int),
    "written": expect_written,
    "held": value("held"),
    "posix-only": posix_only,
    "windows-only": windows_only,
    "skip-unless": add_skip_unless,
}


def windows_skip(case):
    """Why `case` cannot hold for the Windows program, or None."""
    if case.posix_only is not None:
        return case.posix_only
    if case.limit_as is not None or case.limit_fsize is not None:
        return "address-space and file-size limits are POSIX resource limits"
    if case.unprivileged:
        return "running as another user needs the POSIX set-user calls"
    if case.closed:
        return "a descriptor closed by the runner reaches the program through wine as a file that wine opened"
    if case.kill_at is not None:
        return "the kill-at preload library works only on Linux"
    for arg in case.args:
        try:
            arg.decode("utf-8")
        except UnicodeDecodeError:
            return f"the argument {arg!r} is not UTF-8 and cannot pass the wide command line"
    return None


def windows_lines(text):
    """`text` with every line feed as CR LF, as the Windows program writes
    its lines."""
    return text.replace(b"\n", b"\r\n")


def expect_windows_lines(case):
    """Turns what the case expects of the program into its Windows form."""
    if case.expect_stdout is not None:
        case.expect_stdout = windows_lines(case.expect_stdout)
        if case.stdout_head is not None:
            case.expect_stdout = case.expect_stdout[:case.stdout_head]
    case.expect_stderr = windows_lines(case.expect_stderr)
    if case.stderr_re is not None:
        case.stderr_re = case.stderr_re.replace("\\n", "\\r\\n")
    case.reports = {name: windows_lines(text) for name, text in case.reports.items()}


def show(label, expected, actual):
    print(f"--- {label} differs")
    diff = difflib.unified_diff(
        expected.decode("latin-1").splitlines(keepends=True),
        actual.decode("latin-1").splitlines(keepends=True),
        "expected", "actual")
    sys.stdout.writelines(diff)
    print()
    print(f"expected bytes: {expected!r}"[:2000])
    print(f"actual bytes:   {actual!r}"[:2000])


def run_with_reader(command, run_dir, env, limits, head):
    """Runs `command` with standard output to a pipe whose reader takes the
    first `head` bytes and closes its end (before the start when 0)."""
    if head == 0:
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.Popen(command, cwd=run_dir, env=env, stdout=write_end,
                                stderr=subprocess.PIPE, preexec_fn=limits)
        os.close(write_end)
        taken = b""
    else:
        proc = subprocess.Popen(command, cwd=run_dir, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limits)
        taken = b""
        while len(taken) < head:
            chunk = proc.stdout.read(head - len(taken))
            if not chunk:
                break
            taken += chunk
        proc.stdout.close()
    try:
        _, stderr = proc.communicate(timeout=PROGRAM_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise
    return subprocess.CompletedProcess(command, proc.returncode, taken, stderr)


def default_signals():
    """Gives the calling process (a child about to exec) every signal's
    default disposition and an empty signal mask."""
    for number in signal.valid_signals():
        if number in (signal.SIGKILL, signal.SIGSTOP):
            continue
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # a signal that the C library keeps for itself
    signal.pthread_sigmask(signal.SIG_SETMASK, set())


def program_environment(case, kill_at_library):
    """The environment of the program: the runner's, and for === kill-at the
    preload library and the function it stops at. The library comes before
    a sanitizer runtime in the list of loaded libraries, which the runtime
    takes for a mistake unless told not to check."""
    if case.kill_at is None:
        return None
    env = dict(os.environ, EIGSPAN_KILL_AT=case.kill_at)
    env["LD_PRELOAD"] = ":".join(filter(None, [kill_at_library, os.environ.get("LD_PRELOAD")]))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    return env


def run(case, program, kill_at_library, target):
    """Runs the shell sections and then the program as the case says;
    returns the program's completed process."""
    command = target.emulator + [program]
    with tempfile.TemporaryDirectory(prefix="eigspan-wrapper-") as wrapper_dir:
        runs = program
        if target.emulator:
            # One name for the shell sections to run: the program through
            # the emulator.
            runs = os.path.join(wrapper_dir, "eigspan")
            with open(runs, "w") as f:
                f.write(f'#!/bin/sh\nexec {shlex.join(command)} "$@"\n')
            os.chmod(runs, 0o755)
        for script in case.shell:
            subprocess.run(["sh", "-e", "-c", script], cwd=case.run_dir, check=True, timeout=SHELL_TIMEOUT,
                           env=dict(os.environ, EIGSPAN=runs, CR=target.cr), preexec_fn=default_signals)

    def limits():
        default_signals()
        if case.limit_as is not None:
            resource.setrlimit(resource.RLIMIT_AS, (case.limit_as, case.limit_as))
        if case.limit_fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.limit_fsize, case.limit_fsize))
        if case.cpus is not None:
            os.sched_setaffinity(0, case.cpus)
        for descriptor in sorted(case.closed):
            os.close(descriptor)
        if case.unprivileged:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

    if case.held is not None:
        command = target.emulator + [target.holder, case.held, program]
    command += case.args
    if case.max_rss is not None:
        command = [PEAK_TOOL, "--quiet", "--format=%M", "--output=" + case.peak_file, "--"] + command
    env = program_environment(case, kill_at_library)
    if case.stdout_head is not None:
        return run_with_reader(command, case.run_dir, env, limits, case.stdout_head)
    if case.stdout_to is None:
        return subprocess.run(command, cwd=case.run_dir, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, preexec_fn=limits, timeout=PROGRAM_TIMEOUT)
    with open(os.path.join(case.run_dir, case.stdout_to), "wb") as out:
        return subprocess.run(command, cwd=case.run_dir, env=env, stdout=out,
                              stderr=subprocess.PIPE, preexec_fn=limits, timeout=PROGRAM_TIMEOUT)


TEMPORARY_MARK = ".eigspan-"


def temporaries(run_dir):
    """The temporary report files anywhere in `run_dir` (paths relative to
    it), and the directories that could not be searched."""
    found, unsearched = [], []
    for directory, subdirectories, files in os.walk(
            run_dir, onerror=lambda error: unsearched.append(f"{error.filename}: {error.strerror}")):
        for name in subdirectories + files:
            if TEMPORARY_MARK in name:
                found.append(os.path.relpath(os.path.join(directory, name), run_dir))
    return sorted(found), unsearched


def check(case, proc, cr):
    """Compares the run with what the case expects, printing each
    difference; returns whether there was none."""
    ok = True
    if case.max_rss is not None:
        with open(case.peak_file, encoding="ascii") as f:
            words = f.read().split()
        peak = int(words[-1]) if words and words[-1].isdigit() else None
        if peak is None:
            print(f"--- no peak resident memory reported by {PEAK_TOOL}: {' '.join(words)!r}")
            ok = False
        elif peak > case.max_rss:
            print(f"--- peak resident memory {peak} KiB, at most {case.max_rss} KiB expected")
            ok = False
    if proc.returncode not in case.status:
        print(f"--- exit status {proc.returncode}, expected {' or '.join(map(str, case.status))}")
        ok = False
    if case.stdout_to is None and case.expect_stdout is not None and proc.stdout != case.expect_stdout:
        show("standard output", case.expect_stdout, proc.stdout)
        ok = False
    if case.stderr_re is not None:
        if not re.fullmatch(case.stderr_re, proc.stderr.decode("latin-1"), re.DOTALL):
            print(f"--- standard error {proc.stderr!r} does not match {case.stderr_re!r}")
            ok = False
    elif proc.stderr != case.expect_stderr:
        show("standard error", case.expect_stderr, proc.stderr)
        ok = False
    for name, expected in list(case.reports.items()) + list(case.keep.items()) + list(case.written.items()):
        path = os.path.join(case.run_dir, name)
        if not os.path.isfile(path):
            print(f"--- {name} does not exist")
            ok = False
            continue
        with open(path, "rb") as f:
            actual = f.read()
        if actual != expected:
            show(name, expected, actual)
            ok = False
    for name in case.absent:
        if os.path.lexists(os.path.join(case.run_dir, name)):
            print(f"--- {name} exists, but must not")
            ok = False
    for script in case.after:
        result = subprocess.run(["sh", "-e", "-c", script], cwd=case.run_dir, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=dict(os.environ, CR=cr),
                                preexec_fn=default_signals, timeout=SHELL_TIMEOUT)
        if result.returncode != 0:
            print(f"--- the check after the run ended with status {result.returncode}:")
            sys.stdout.write(result.stdout.decode("latin-1"))
            ok = False
    found, unsearched = temporaries(case.run_dir)
    if len(found) != case.temporaries:
        print(f"--- {len(found)} temporary report files ({TEMPORARY_MARK}) in the run directory, "
              f"{case.temporaries} expected: {', '.join(found) if found else 'none found'}")
        ok = False
    for problem in unsearched:
        print(f"--- cannot search for temporary report files: {problem}")
        ok = False
    if not ok and case.stdout_to is None:
        print("--- standard output was:")
        sys.stdout.write(proc.stdout.decode("latin-1"))
    return ok


def main():
    options = argparse.ArgumentParser(description="Runs one end-to-end case of eigspan.")
    options.add_argument("--kill-at-library", metavar="PATH",
                         help="the preload library that === kill-at needs")
    options.add_argument("--emulator", metavar="COMMAND", type=shlex.split, default=[],
                         help="runs the program through COMMAND, such as wine")
    options.add_argument("--platform", choices=["linux", "windows"], default="linux",
                         help="the system the program is built for")
    options.add_argument("--holder", metavar="PATH", help="the helper that === held needs")
    options.add_argument("program")
    options.add_argument("case")
    arguments = options.parse_args()
    windows = arguments.platform == "windows"
    target = argparse.Namespace(emulator=arguments.emulator, cr="\r" if windows else "",
                                holder=arguments.holder and os.path.abspath(arguments.holder))
    program, path = os.path.abspath(arguments.program), arguments.case
    kill_at_library = arguments.kill_at_library
    if kill_at_library is not None:
        kill_at_library = os.path.abspath(kill_at_library)
    sections = parse(path)

    with tempfile.TemporaryDirectory(prefix="eigspan-case-") as run_dir:
        os.chmod(run_dir, 0o777)
        case = Case(path, run_dir)
        for kind, arg, lines in sections:
            handler = SECTIONS.get(kind)
            if handler is None:
                print(f"{path}: unknown section '=== {kind}'")
                return CASE_ERROR
            try:
                handler(case, arg, lines)
            except (CaseError, ValueError, OSError) as error:
                print(f"{path}: in section '=== {kind}{' ' + arg if arg else ''}': {error}")
                return CASE_ERROR

        if windows:
            reason = windows_skip(case)
            if reason is not None:
                print(f"skipped on windows: {reason}")
                return SKIP
            expect_windows_lines(case)
            if case.max_rss is not None:
                print("not checked on windows: === max-rss (wine's memory would count with the program's)")
                case.max_rss = None
        elif case.windows_only is not None:
            print(f"skipped on {arguments.platform}: {case.windows_only}")
            return SKIP
        elif case.held is not None:
            print("skipped: a file that another program holds open is replaced like any other here")
            return SKIP
        if case.held is not None and target.holder is None:
            print("skipped: === held needs the helper (--holder)")
            return SKIP
        for reason, script in case.skip_unless:
            if subprocess.run(["sh", "-e", "-c", script], cwd=run_dir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=SHELL_TIMEOUT).returncode != 0:
                print(f"skipped: {reason}")
                return SKIP
        if case.max_rss is not None:
            if not os.access(PEAK_TOOL, os.X_OK):
                print(f"--- === max-rss needs GNU time ({PEAK_TOOL})")
                return 1
            peak_dir = os.path.join(run_dir, ".peak")
            os.mkdir(peak_dir, 0o777)
            os.chmod(peak_dir, 0o777)
            case.peak_file = os.path.join(peak_dir, "peak")
        if case.unprivileged and os.geteuid() != 0:
            print("skipped: dropping privileges needs root")
            return SKIP
        if case.limit_as is not None and "ASAN_OPTIONS" in os.environ:
            print("skipped: an address-space limit under the sanitizer build")
            return SKIP
        if case.cpus is not None and not case.cpus <= os.sched_getaffinity(0):
            print(f"skipped: === taskset needs CPUs {sorted(case.cpus)}, of which the runner may not use some")
            return SKIP
        if case.kill_at is not None and kill_at_library is None:
            print("skipped: === kill-at needs the preload library (--kill-at-library)")
            return SKIP
        if case.unprivileged:
            # The build tree may lie below a directory that the user nobody
            # cannot enter: that user runs a copy of the program (and of the
            # preload library).
            copy_dir = os.path.join(run_dir, ".program")
            os.mkdir(copy_dir, 0o755)
            program = shutil.copy2(program, copy_dir)
            os.chmod(program, 0o755)
            if kill_at_library is not None:
                kill_at_library = shutil.copy2(kill_at_library, copy_dir)
                os.chmod(kill_at_library, 0o755)
        proc = run(case, program, kill_at_library, target)
        return 0 if check(case, proc, target.cr) else 1


if __name__ == "__main__":
    sys.exit(main())
