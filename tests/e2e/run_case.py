#!/usr/bin/env python3
"""Runs one end-to-end case of eigspan in a fresh temporary directory.

A case file is a list of sections, each opened by a line that begins with
"=== ". The lines of a section up to the next header are its content, each
ended by a newline; nothing else (no blank separator lines) belongs to it.
Lines before the first header are comments.

  === args              one argument per line; \\t, \\\\ and \\xHH are decoded
  === file NAME         creates NAME in the run directory with the content
  === bytes NAME        creates NAME from the content's lines joined without
                        newlines, escapes decoded (\\n, \\r, \\t, \\xHH, \\\\)
  === copy NAME SOURCE  copies SOURCE (relative to tests/data) to NAME
  === keep NAME         creates NAME with the content and expects it unchanged
  === shell             a shell script run in the directory before the program
                        (sh -e; $EIGSPAN names the program, so that a script
                        can run it too, for instance in a pipe)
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
  === limit-fsize BYTES runs the program with that file-size limit and SIGXFSZ
                        ignored, so that a write beyond it fails (EFBIG)
  === max-rss KIB       the peak resident memory of the program must stay at
                        or under KIB kibibytes (the peak over all children of
                        the runner: the program, the shell sections' commands,
                        and the runner's own size, about 15 MiB, which a child
                        has until it starts the program)
  === stdout-head N     standard output goes to a pipe whose reader takes the
                        first N bytes and then closes it (N = 0: closed before
                        the program starts); === stdout then compares the
                        bytes taken
  === stdout-closed     runs the program with standard output not open at all
  === report NAME       the expected content of NAME after the run, exactly
  === report-copy NAME SOURCE   the same, from a file in tests/data
  === absent NAME       NAME must not exist after the run
"""
import difflib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
SKIP = 77  # the status that CTest's SKIP_RETURN_CODE takes as skipped


def decode(text):
    out = bytearray()
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):  # backslash
            n = chr(raw[i + 1])
            if n == "x":
                out.append(int(raw[i + 2:i + 4].decode(), 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", "0": b"\0"}[n]
            i += 2
            continue
        out.append(c)
        i += 1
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


def run_with_reader(command, run_dir, limits, head):
    """Runs `command` with standard output to a pipe whose reader takes the
    first `head` bytes and closes its end (before the start when 0)."""
    if head == 0:
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.Popen(command, cwd=run_dir, stdout=write_end,
                                stderr=subprocess.PIPE, preexec_fn=limits)
        os.close(write_end)
        taken = b""
    else:
        proc = subprocess.Popen(command, cwd=run_dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limits)
        taken = b""
        while len(taken) < head:
            chunk = proc.stdout.read(head - len(taken))
            if not chunk:
                break
            taken += chunk
        proc.stdout.close()
    try:
        _, stderr = proc.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise
    return subprocess.CompletedProcess(command, proc.returncode, taken, stderr)


def main():
    program, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    sections = parse(case)
    args, expect_stdout, expect_stderr, stderr_re = [], None, b"", None
    status, limit_as, stdout_to, unprivileged = [0], None, None, False
    reports, absent, keep, shell = {}, [], {}, []
    limit_fsize, max_rss, stdout_head, stdout_closed = None, None, None, False

    with tempfile.TemporaryDirectory(prefix="eigspan-case-") as run_dir:
        os.chmod(run_dir, 0o777)
        for kind, arg, lines in sections:
            if kind == "args":
                args = [decode(line) for line in lines]
            elif kind == "file":
                with open(os.path.join(run_dir, arg), "wb") as f:
                    f.write(content(lines))
            elif kind == "bytes":
                with open(os.path.join(run_dir, arg), "wb") as f:
                    f.write(decode("".join(lines)))
            elif kind == "copy":
                name, source = arg.split(" ", 1)
                shutil.copyfile(os.path.join(DATA, source), os.path.join(run_dir, name))
            elif kind == "keep":
                keep[arg] = content(lines)
                with open(os.path.join(run_dir, arg), "wb") as f:
                    f.write(keep[arg])
            elif kind == "shell":
                shell.append("\n".join(lines))
            elif kind == "limit-as":
                limit_as = int(arg)
            elif kind == "stdout-to":
                stdout_to = arg
            elif kind == "unprivileged":
                unprivileged = True
            elif kind == "stdout":
                expect_stdout = content(lines)
            elif kind == "stderr":
                expect_stderr = content(lines)
            elif kind == "stderr-match":
                stderr_re = arg
            elif kind == "status":
                status = [int(word) for word in arg.split()]
            elif kind == "limit-fsize":
                limit_fsize = int(arg)
            elif kind == "max-rss":
                max_rss = int(arg)
            elif kind == "stdout-head":
                stdout_head = int(arg)
            elif kind == "stdout-closed":
                stdout_closed = True
            elif kind == "report":
                reports[arg] = content(lines)
            elif kind == "report-copy":
                name, source = arg.split(" ", 1)
                with open(os.path.join(DATA, source), "rb") as f:
                    reports[name] = f.read()
            elif kind == "absent":
                absent.append(arg)
            else:
                print(f"unknown section '{kind}' in {case}")
                return 2

        if unprivileged and os.geteuid() != 0:
            print("skipped: dropping privileges needs root")
            return SKIP
        if limit_as is not None and "ASAN_OPTIONS" in os.environ:
            print("skipped: an address-space limit under the sanitizer build")
            return SKIP
        if unprivileged:
            # The build tree may lie below a directory that the user nobody
            # cannot enter: that user runs a copy of the program.
            copy_dir = os.path.join(run_dir, ".program")
            os.mkdir(copy_dir, 0o755)
            program = shutil.copy2(program, copy_dir)
            os.chmod(program, 0o755)
        for script in shell:
            subprocess.run(["sh", "-e", "-c", script], cwd=run_dir, check=True,
                           env=dict(os.environ, EIGSPAN=program))

        def limits():
            if limit_as is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit_as, limit_as))
            if limit_fsize is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_fsize, limit_fsize))
            if stdout_closed:
                os.close(1)
            if unprivileged:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)

        out_target = subprocess.PIPE
        if stdout_to is not None:
            out_target = open(os.path.join(run_dir, stdout_to), "wb")
        if stdout_head is not None:
            proc = run_with_reader([program] + args, run_dir, limits, stdout_head)
        else:
            proc = subprocess.run([program] + args, cwd=run_dir, stdout=out_target,
                                  stderr=subprocess.PIPE, preexec_fn=limits, timeout=300)
        if stdout_to is not None:
            out_target.close()

        ok = True
        if max_rss is not None:
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            if peak > max_rss:
                print(f"--- peak resident memory {peak} KiB, at most {max_rss} KiB expected")
                ok = False
        if proc.returncode not in status:
            print(f"--- exit status {proc.returncode}, expected {' or '.join(map(str, status))}")
            ok = False
        if stdout_to is None and expect_stdout is not None and proc.stdout != expect_stdout:
            show("standard output", expect_stdout, proc.stdout)
            ok = False
        if stderr_re is not None:
            if not re.fullmatch(stderr_re, proc.stderr.decode("latin-1"), re.DOTALL):
                print(f"--- standard error {proc.stderr!r} does not match {stderr_re!r}")
                ok = False
        elif proc.stderr != expect_stderr:
            show("standard error", expect_stderr, proc.stderr)
            ok = False
        for name, expected in list(reports.items()) + list(keep.items()):
            path = os.path.join(run_dir, name)
            if not os.path.isfile(path):
                print(f"--- {name} does not exist")
                ok = False
                continue
            with open(path, "rb") as f:
                actual = f.read()
            if actual != expected:
                show(name, expected, actual)
                ok = False
        for name in absent:
            if os.path.lexists(os.path.join(run_dir, name)):
                print(f"--- {name} exists, but must not")
                ok = False
        if not ok and stdout_to is None:
            print("--- standard output was:")
            sys.stdout.write(proc.stdout.decode("latin-1"))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
