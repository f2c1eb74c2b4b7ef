"""Control and SVD files for the tests of eigspan-export, from a seed.

write_run(prefix, n, dimension, seed) writes PREFIX.zlk with n adjustable
parameters (p00001, ..., log and none in turn) and PREFIX.svd with one
iteration block: n falling singular values and an n by n matrix whose rows
have their components in the first `dense` columns (at most 40) and zeros,
written as one repeat count, after them, so that 20,000 parameters take a
few MB. Each row's squares sum to at most 1.
"""
import random


def write_run(prefix, n, dimension, seed=1, dense=40):
    rng = random.Random(seed)
    lines = ["zcf", "* control data", "restart estimation", "%d 0 1 0" % n,
             "* parameter groups", "g relative 0.01", "* parameter data"]
    for k in range(n):
        lines.append("p%05d %s factor 1.0" % (k + 1, "log" if k % 2 == 0 else "none"))
    with open(prefix + ".zlk", "w") as f:
        f.write("\n".join(lines) + "\n")
    dense = min(dense, n)
    with open(prefix + ".svd", "w") as f:
        f.write("SVD record of a generated run\n")
        f.write("OPTIMISATION ITERATION NO.        : 2\n")
        f.write("MARQUARDT LAMBDA = 0.0\nSINGULAR VALUES\n")
        values = [10.0 ** (2 - 8.0 * i / max(1, n - 1)) for i in range(n)]
        f.write(" ".join("%.7E" % v for v in values) + "\n")
        f.write("EIGENVECTORS\n")
        for k in range(n):
            row = [rng.uniform(-1, 1) for _ in range(dense)]
            scale = rng.uniform(0.05, 1.0) / max(1e-9, sum(v * v for v in row)) ** 0.5
            text = " ".join("%.7E" % (v * scale) for v in row)
            if n > dense:
                text += " %d*0" % (n - dense)
            f.write(text + "\n")
        f.write("Number of dimensions = %d\n" % dimension)
