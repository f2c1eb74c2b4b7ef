#!/usr/bin/env python3
"""An SVD file whose size changes while eigspan reads it on every core.

    resize_while_read.py [--runs N] [--seed S] PROGRAM LIBRARY

LIBRARY is the preload library of tests/e2e/resize_at.cpp: before a chosen
read of the SVD file (counted over all of the program's threads) it cuts the
file, or grows it again, always to a beginning of one and the same text. The
text is large enough for the threads to read it (over 6 MiB), with
iteration blocks that differ, between lines that the threads summarise, lines
too long for a stretch and rows with more values than a stretch has room for,
which the channel reads.

Each run starts from a fresh file (the whole text, or a beginning of it for
the runs that grow it) and changes it once or twice: cut at a random size;
grown from a beginning to a random size; cut and grown again; or rewritten
in place with another version of the text (values changed, the same
length), on every core or on one. Whatever the reads meet, the run must
end with status 0 and the report of one of the text's blocks, exactly as
the program writes it for the file that ends after that block (only where
the file did not change while it was read: the step came after the last
read); or status 1 with the old report untouched and either one of the SVD
reader's messages or the program's own diagnostic that the file changed
while it was read. A run that reports values it never read (such as a
matrix never filled) or rows of two versions fails the test.

Exits 0 when every run ends so, 1 otherwise (with the runs that did not), 77
when the library is not there (not Linux).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

N = 3  # adjustable parameters
BLOCKS = 10
OLD_REPORT = b"an earlier report\n"
CHANGED = "eigspan: SVD file case.svd changed while it was read: run again when it is complete\n"

CONTROL = """zcf
* control data
restart estimation
    4     1     1     0     1
* parameter data
p1           log      factor    10.0        1.0       1.0E+05   g    1.0   0.0   1
p2           none     relative   2.5      -10.0      10.0       g    1.0   0.0   1
p3           fixed    factor    40.0        1.0       1.0E+05   g    1.0   0.0   1
p4           log      factor   100.0        1.0       1.0E+05   g    1.0   0.0   1
"""

MESSAGES = [
    " Error encountered when reading SVD file case.svd.",
    " Premature end encountered to SVD file case.svd.",
    " File case.svd does not appear to be a valid ZELK SVD file.",
    " Cannot read optimisation iteration number from file case.svd.",
    " Cannot read Marquardt lambda from file case.svd.",
    " Error reading singular values from file case.svd.",
    " Cannot find eigenvector matrix in file case.svd: was EIGWRITE set to 1 in ZELK control file?",
    " Error reading eigenvector matrix from file case.svd.",
]


def value(x):
    return "%15.7E" % x


def filler(rng, size):
    """About `size` bytes of lines that no search stops at: rows of values
    alike (which the summaries take in long runs), now and then a line of
    text too long for a stretch, or a line of many short values."""
    lines = []
    total = 0
    row = "".join(value(v) for v in (0.125, -0.25, 0.5)) + "\n"
    while total < size:
        r = rng.random()
        if r < 0.02:
            line = " remark " + "x" * rng.randint(150_000, 300_000) + "\n"
        elif r < 0.04:
            line = " 1" * rng.randint(40_000, 90_000) + "\n"
        else:
            line = row * rng.randint(50, 4000)
        lines.append(line)
        total += len(line)
    return "".join(lines)


def text(rng):
    """The SVD text, and the offsets at which each block ends."""
    parts = [" SVD record of an estimation run\n"]
    ends = []
    length = len(parts[0])
    for b in range(1, BLOCKS + 1):
        block = [filler(rng, rng.randint(500_000, 1_100_000))]
        block.append(" OPTIMISATION ITERATION NO.        : %d\n" % b)
        block.append(" MARQUARDT LAMBDA = 0.0000000E+00  -- lambda not used\n")
        block.append(" SINGULAR VALUES IN DECREASING ORDER:-\n")
        block.append("".join(value(10.0 / (i + b)) for i in range(N)) + "\n")
        block.append(" EIGENVECTORS (ONE PER COLUMN):-\n")
        for r in range(N):
            row = "".join(value(((b * 7 + r * 3 + c * 5) % 23 - 11) / 16.0) for c in range(N))
            if (b + r) % 3 == 0:
                row += " 0" * 70_000  # more values than a stretch has room for; the read skips them
            block.append(row + "\n")
        block.append(" Number of dimensions of solution space = %d\n" % (1 + b % N))
        piece = "".join(block)
        parts.append(piece)
        length += len(piece)
        ends.append(length)
    parts.append(filler(rng, 400_000))
    return "".join(parts).encode(), ends


def run(program, directory, env=None, one_cpu=False):
    first_cpu = min(os.sched_getaffinity(0))
    proc = subprocess.run([program, "case", "out.txt"], cwd=directory, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120,
                          preexec_fn=(lambda: os.sched_setaffinity(0, {first_cpu})) if one_cpu else None)
    with open(os.path.join(directory, "out.txt"), "rb") as f:
        report = f.read()
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"), report


def reset(directory, svd):
    with open(os.path.join(directory, "case.svd"), "wb") as f:
        f.write(svd)
    with open(os.path.join(directory, "out.txt"), "wb") as f:
        f.write(OLD_REPORT)


def main():
    options = argparse.ArgumentParser(description="An SVD file resized while it is read.")
    options.add_argument("--runs", type=int, default=300)
    options.add_argument("--seed", type=int, default=16)
    options.add_argument("program")
    options.add_argument("library")
    arguments = options.parse_args()
    if not os.path.exists(arguments.library):
        print("skipped: no preload library " + arguments.library)
        return 77
    program = os.path.abspath(arguments.program)
    library = os.path.abspath(arguments.library)
    rng = random.Random(arguments.seed)
    svd, ends = text(rng)
    full = len(svd)

    with tempfile.TemporaryDirectory(prefix="eigspan-resize-") as directory:
        with open(os.path.join(directory, "case.zlk"), "w") as f:
            f.write(CONTROL)
        source = os.path.join(directory, "source.svd")
        with open(source, "wb") as f:
            f.write(svd)
        # The other version: every eigenvector value's digits changed, the
        # same length.
        other = os.path.join(directory, "other.svd")
        with open(other, "wb") as f:
            f.write(svd.translate(bytes.maketrans(b"123456789", b"234567891")))
        # The reports of the blocks, each from the file that ends after it.
        reports = {}
        success_stdout = None
        for b, end in enumerate(ends, 1):
            reset(directory, svd[:end])
            status, stdout, stderr, report = run(program, directory)
            if status != 0:
                print("the file that ends after block %d gives status %d:\n%s%s" % (b, status, stdout, stderr))
                return 1
            reports[report] = b
            success_stdout = stdout
        if len(reports) != BLOCKS:
            print("the blocks' reports are not all different")
            return 1
        failure_head = success_stdout[:success_stdout.index(" - file case.svd read ok.")]

        env = dict(os.environ, LD_PRELOAD=":".join(filter(None, [library, os.environ.get("LD_PRELOAD")])),
                   EIGSPAN_RESIZE_FILE=os.path.join(directory, "case.svd"), EIGSPAN_RESIZE_SOURCE=source,
                   EIGSPAN_RESIZE_OTHER=other)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        bad = 0
        outcomes = {}
        for i in range(arguments.runs):
            kind = i % 5
            first = rng.randint(1, 120)
            if kind == 0:  # cut
                start = full
                steps = [(first, rng.randint(0, full))]
            elif kind == 1:  # grown from a beginning of at least 6.5 MiB
                start = rng.randint(6_815_744, full)
                steps = [(first, rng.randint(start, full))]
            elif kind >= 3:  # rewritten with the other version
                start = full
                steps = [(first, "w%d" % full)]
            else:  # cut, then grown again
                start = full
                cut = rng.randint(0, full)
                steps = [(first, cut), (first + rng.randint(1, 40), rng.choice([full, rng.randint(cut, full)]))]
            reset(directory, svd[:start])
            env["EIGSPAN_RESIZE_STEPS"] = ",".join("%d:%s" % s for s in steps)
            status, stdout, stderr, report = run(program, directory, env, one_cpu=kind == 4)
            what = "start %d, steps %s%s" % (start, env["EIGSPAN_RESIZE_STEPS"], ", one CPU" if kind == 4 else "")
            if status == 0 and stdout == success_stdout and stderr == "" and report in reports:
                outcome = "block %d" % reports[report]
            elif (status == 1 and stderr == "" and report == OLD_REPORT and stdout.startswith(failure_head)
                  and stdout[len(failure_head):].strip("\n") in MESSAGES):
                outcome = stdout[len(failure_head):].strip()
            elif status == 1 and stderr == CHANGED and report == OLD_REPORT and stdout == failure_head:
                outcome = "changed while it was read"
            else:
                bad += 1
                if bad <= 5:
                    print("%s: status %d\n%s%s--- report:\n%s" % (what, status, stdout, stderr,
                                                                   report.decode("utf-8", "replace")))
                continue
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        for outcome, count in sorted(outcomes.items()):
            print("%5d  %s" % (count, outcome))
        if bad:
            print("%d of %d runs did not end as a reading of one of the file's states" % (bad, arguments.runs))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
