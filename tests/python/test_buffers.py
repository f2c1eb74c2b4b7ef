"""The arrays are the readers' own buffers: no copy, no second matrix in
memory, read with the interpreter's lock released, the same with any number
of threads."""
import gc
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import eigspan

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(ROOT, "examples", "demo")
SANITIZED = bool(os.environ.get("EIGSPAN_SANITIZED"))


def test_arrays_are_the_buffers_that_the_module_owns():
    run = eigspan.read(DEMO)
    for array in (run.eigenvectors, run.singular_values):
        assert not array.flags.owndata
        assert type(array.base).__name__ == "PyCapsule"
        assert array.flags.writeable
    # Each access gives the same array over the same buffer.
    assert run.eigenvectors is run.eigenvectors
    assert run.eigenvectors.base is not run.singular_values.base
    contributions = run.contributions()
    assert not contributions.flags.writeable and contributions is run.contributions()

    # The buffers outlive the run, and changing them changes no figure.
    first = run.eigenvectors[0, 0]
    matrix = run.eigenvectors
    highest = contributions["highest"].copy()
    del run, contributions
    gc.collect()
    assert matrix[0, 0] == first
    matrix *= 2.0
    assert np.array_equal(eigspan.read(DEMO).contributions()["highest"], highest)


def test_no_second_matrix_in_memory(large_run):
    """The peak memory of reading 1000 parameters (a 4 MB matrix) with one
    thread, in a child whose peak is reset after the module is loaded: the
    matrix once, not twice."""
    if SANITIZED:
        pytest.skip("the sanitizers' allocator keeps memory of its own")
    prefix, _ = large_run
    code = r"""
import sys
import eigspan
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
eigspan.read(sys.argv[2], threads=1)          # loads everything that a read needs
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")                           # the peak starts again from here
except OSError:
    pass
before = status("VmRSS")
run = eigspan.read(sys.argv[1], threads=1)
print(status("VmHWM") - before, run.eigenvectors.nbytes)
"""
    done = subprocess.run([sys.executable, "-c", code, prefix, os.path.join(ROOT, "tests", "data", "ctl_two_parameters")],
                          capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(eigspan.__file__))))
    assert done.returncode == 0, done.stderr
    grown, matrix = map(int, done.stdout.split())
    assert matrix == 4 * 1000 * 1000
    assert grown < matrix * 3 // 2, "peak grew by %d bytes for a matrix of %d" % (grown, matrix)


def test_other_threads_run_while_a_file_is_read(large_run):
    """A Python thread that counts while the main thread reads makes progress
    in the middle of the read: the lock is released (held, the counter would
    stand still from the call to the return)."""
    prefix, _ = large_run
    stamps = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        time.sleep(0.01)
        start = time.perf_counter()
        eigspan.read(prefix, threads=1)
        end = time.perf_counter()
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    third = (end - start) / 3
    assert end - start > 0.005, "the read took %.4f s: too short to tell" % (end - start)
    inside = [t for t in stamps if start + third < t < end - third]
    assert len(inside) > 10, "%d counts in the middle third of a read of %.3f s" % (len(inside), end - start)


@pytest.mark.parametrize("threads", [2, 3, 8, None])
def test_threads_give_the_same_arrays(large_run, threads):
    prefix, (singular, matrix) = large_run
    one = eigspan.read(prefix, threads=1)
    other = eigspan.read(prefix, threads=threads)
    assert np.array_equal(one.eigenvectors.view(np.uint32), matrix.view(np.uint32))
    assert np.array_equal(other.eigenvectors.view(np.uint32), one.eigenvectors.view(np.uint32))
    assert np.array_equal(other.singular_values.view(np.uint32), singular.view(np.uint32))
    assert other.contributions().tobytes() == one.contributions().tobytes()
    assert (other.iteration, other.dimension, other.parameters) == (one.iteration, one.dimension, one.parameters)


def test_runs_read_side_by_side_are_alike(large_run):
    """Four Python threads reading at once (each with two threads of its own)
    share nothing: each gets the file's arrays."""
    prefix, (singular, matrix) = large_run
    results = [None] * 4

    def read(i):
        results[i] = eigspan.read(prefix, threads=2)

    workers = [threading.Thread(target=read, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for run in results:
        assert np.array_equal(run.eigenvectors.view(np.uint32), matrix.view(np.uint32))
        assert np.array_equal(run.singular_values.view(np.uint32), singular.view(np.uint32))
    assert len({r.eigenvectors.ctypes.data for r in results}) == 4
