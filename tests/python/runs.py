"""Generated runs for the tests: a control file and an SVD file whose last
complete block holds a known float32 matrix and singular values."""
import numpy as np


def write_run(prefix, n, dimension, seed=1, tied_every=0):
    """Writes PREFIX.zlk with n adjustable parameters (p0001, ..., log and
    none in turn; with tied_every, a tied or fixed parameter before every
    such many) and PREFIX.svd with an earlier block of other values and a
    last block with random float32 values, each written with nine significant
    digits (which give the float32 back), rows wrapped at 7 values a line on
    every third row, some components zero, minus zero or tiny. Returns
    (singular values, matrix) of the last block as float32 arrays."""
    rng = np.random.default_rng(seed)
    parameters = []
    for k in range(n):
        if tied_every and k % tied_every == 0:
            parameters.append("q%04d %s factor 1.0" % (k + 1, "tied" if k % 2 else "fixed"))
        parameters.append("p%04d %s factor 1.0" % (k + 1, "log" if k % 2 == 0 else "none"))
    lines = ["zcf", "* control data", "restart estimation", "%d 0 1 0" % len(parameters), "* parameter data"]
    with open(prefix + ".zlk", "w") as f:
        f.write("\n".join(lines + parameters) + "\n")

    singular = np.sort(rng.uniform(1e-6, 100.0, n).astype(np.float32))[::-1].copy()
    matrix = rng.uniform(-1.0, 1.0, (n, n)).astype(np.float32)
    matrix[rng.random((n, n)) < 0.02] = 0.0
    matrix[rng.random((n, n)) < 0.01] = -0.0
    tiny = rng.random((n, n)) < 0.01
    matrix[tiny] = matrix[tiny] * np.float32(1e-30)
    with open(prefix + ".svd", "w") as f:
        f.write("SVD record of a generated run\n")
        block(f, 1, np.ones(n, np.float32), np.full((n, n), 0.5, np.float32), n)
        block(f, 4, singular, matrix, dimension)
        # A block cut short before its singular values: not used.
        f.write("OPTIMISATION ITERATION NO.        : 5\nMARQUARDT LAMBDA = 0.0\n")
    return singular, matrix


def block(f, iteration, singular, matrix, dimension):
    f.write("OPTIMISATION ITERATION NO.        : %d\n" % iteration)
    f.write("MARQUARDT LAMBDA = 0.0 -- a note\nSINGULAR VALUES\n")
    f.write(" ".join("%.9g" % v for v in singular.tolist()) + "\n")
    f.write("EIGENVECTORS\n")
    for k, row in enumerate(matrix.tolist()):
        texts = ["%.9g" % v for v in row]
        if k % 3 == 2:
            f.write("\n".join(" ".join(texts[i:i + 7]) for i in range(0, len(texts), 7)) + "\n")
        else:
            f.write(" ".join(texts) + "\n")
    f.write("Number of dimensions = %d\n" % dimension)
