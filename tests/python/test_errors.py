"""Every reader failure of the end-to-end cases through eigspan.read: the
exception and its text exactly; and the failures of the module's own
arguments."""
import errno
import os
import subprocess
import sys
import tempfile

import pytest

import runs

import eigspan

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "e2e")
sys.path.insert(0, E2E)
import export_cases  # noqa: E402
import run_case  # noqa: E402

CASES = os.path.join(E2E, "cases")


def reader_cases():
    """The cases that eigspan-export runs too: those that end with a reader's
    message, on plain files and two arguments."""
    names = []
    for name in sorted(os.listdir(CASES)):
        if not name.endswith(".case") or not name.startswith(export_cases.PREFIXES):
            continue
        with tempfile.TemporaryDirectory() as run_dir:
            case = run_case.Case(os.path.join(CASES, name), run_dir)
            for kind, arg, lines in run_case.parse(case.path):
                run_case.SECTIONS[kind](case, arg, lines)
            if export_cases.takes(case):
                names.append(name[:-len(".case")])
    return names


def message_text(stdout):
    """writmess's lines joined: the continuation lines' indent of three blanks
    left out; the text's own leading blank stays."""
    lines = export_cases.message_part(stdout).split(b"\n")
    lines = [line for line in lines if line]
    joined = lines[0] + b"".join(line[3:] for line in lines[1:])
    assert joined.startswith(b" ")
    return joined.rstrip(b" ").decode("utf-8", "surrogateescape")


@pytest.mark.parametrize("name", reader_cases())
def test_reader_failure(name, tmp_path):
    case = run_case.Case(os.path.join(CASES, name + ".case"), str(tmp_path))
    for kind, arg, lines in run_case.parse(case.path):
        run_case.SECTIONS[kind](case, arg, lines)
    given = case.args[0].replace(b'"', b"").replace(b"'", b"")
    expected = message_text(case.expect_stdout)
    cwd = os.getcwd()
    os.chdir(str(tmp_path))
    try:
        with pytest.raises((eigspan.ReadError, FileNotFoundError)) as raised:
            eigspan.read(os.fsdecode(given))
    finally:
        os.chdir(cwd)
    error = raised.value
    if expected.startswith(" Cannot open") and not os.path.lexists(os.path.join(str(tmp_path), expected.split()[-1][:-1])):
        assert type(error) is FileNotFoundError
        assert error.errno == errno.ENOENT and error.strerror == os.strerror(errno.ENOENT)
        assert error.filename == expected.split()[-1][:-1]
    else:
        assert type(error) is eigspan.ReadError and isinstance(error, ValueError)
        assert str(error) == expected
        assert error.args == (expected,)


def test_reader_cases_found():
    names = reader_cases()
    assert len(names) > 50
    assert {"ctl_open_missing", "svd_cannot_open_missing", "svd_lambda_nan", "ctl_count_word"} <= set(names)


def test_matrix_that_cannot_be_allocated_is_a_memory_error(tmp_path):
    """600,000 adjustable parameters ask for a matrix of 1.44 TB."""
    n = 600000
    with open(str(tmp_path / "huge.zlk"), "w") as f:
        f.write("zcf\n* control data\nrestart estimation\n%d 0 1 0\n* parameter data\n" % n)
        f.write("".join("p%d none factor 1.0\n" % k for k in range(n)))
    with pytest.raises(MemoryError) as raised:
        eigspan.read(str(tmp_path / "huge"))
    assert str(raised.value) == "Cannot allocate sufficient memory to continue execution."


def test_parameter_table_that_cannot_be_allocated_is_a_memory_error(tmp_path):
    """A control file that counts 2^31 - 1 parameters asks for a table of 32
    GiB: in a child whose address space is held to 4 GiB more than it uses."""
    if os.environ.get("EIGSPAN_SANITIZED"):
        pytest.skip("the sanitizers' runtime reserves more address space than the limit")
    (tmp_path / "count.zlk").write_text("zcf\n* control data\nrestart estimation\n2147483647 0 1 0\n")
    code = ("import resource, sys, eigspan\n"
            "with open('/proc/self/status') as f:\n"
            "    size = [int(l.split()[1]) * 1024 for l in f if l.startswith('VmSize:')][0]\n"
            "resource.setrlimit(resource.RLIMIT_AS, (size + (4 << 30), resource.RLIM_INFINITY))\n"
            "try:\n    eigspan.read(sys.argv[1])\n"
            "except MemoryError as e:\n    print('MemoryError', e)\n")
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "count")], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(eigspan.__file__))))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError Cannot allocate sufficient memory to continue execution.\n"


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-3, ValueError), (1.5, TypeError),
                                            ("2", TypeError)])
def test_threads_must_be_a_positive_integer(threads, error):
    with pytest.raises(error):
        eigspan.read(os.path.join(os.path.dirname(HERE), "data", "ctl_two_parameters"), threads=threads)


@pytest.mark.parametrize("name, error", [(None, TypeError), (3, TypeError), ("a\0b", ValueError)])
def test_names_that_are_not_names(name, error):
    with pytest.raises(error):
        eigspan.read(name)


def test_nothing_is_printed(tmp_path):
    """Neither a run that is read nor one that fails writes to standard output
    or standard error (the file descriptors themselves, in a child)."""
    code = ("import eigspan, sys\n"
            "eigspan.read(sys.argv[1])\n"
            "try:\n    eigspan.read(sys.argv[2])\nexcept eigspan.ReadError:\n    pass\n")
    bad = tmp_path / "bad"
    (tmp_path / "bad.zlk").write_text("not a control file\n")
    done = subprocess.run([sys.executable, "-c", code, os.path.join(os.path.dirname(HERE), "data", "ctl_two_parameters"),
                           str(bad)], capture_output=True, env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(eigspan.__file__))))
    assert done.returncode == 0, done.stderr
    assert done.stdout == b"" and done.stderr == b""


@pytest.mark.parametrize("threads", [1, None])
def test_a_file_rewritten_while_read(tmp_path, threads):
    """An SVD file that another program rewrites in place between two of the
    reads (the preload library of the end-to-end tests) is never read as a
    mixture of its versions: ReadError with eigspan's diagnostic, less its
    program name."""
    library = os.environ.get("EIGSPAN_RESIZE_LIBRARY")
    if not library:
        pytest.skip("EIGSPAN_RESIZE_LIBRARY is not set")
    runs.write_run(str(tmp_path / "run"), 300, 3, seed=3)
    runs.write_run(str(tmp_path / "other"), 300, 3, seed=4)
    other = tmp_path / "other.svd"
    code = ("import eigspan, sys\n"
            "try:\n    eigspan.read(sys.argv[1], threads=%r)\n"
            "except eigspan.ReadError as e:\n    print(type(e).__name__, e)\n" % threads)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(eigspan.__file__)),
               LD_PRELOAD=":".join(filter(None, [os.environ.get("LD_PRELOAD", "").replace(" ", ":"), library])),
               EIGSPAN_RESIZE_FILE=str(tmp_path / "run.svd"), EIGSPAN_RESIZE_SOURCE=str(tmp_path / "run.svd"),
               EIGSPAN_RESIZE_OTHER=str(other), EIGSPAN_RESIZE_STEPS="2:w%d" % other.stat().st_size)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "run")], capture_output=True, text=True,
                          env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("ReadError SVD file %s changed while it was read: run again when it is complete\n"
                           % (tmp_path / "run.svd"))
