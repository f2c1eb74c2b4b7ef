"""A ZELK run's eigenvectors, singular values and parameter figures as numpy arrays.

eigspan.read() reads a run's control file (.zlk) and SVD file (.svd) with
the readers of the eigspan program, keeps the last optimisation iteration
that the SVD file records in full, and gives a Run:

    >>> import eigspan
    >>> run = eigspan.read("case1")            # or "case1.zlk"
    >>> run.iteration, run.dimension           # the iteration used, the solution-space dimension
    >>> run.parameters                         # the adjustable parameters, in control-file order
    >>> run.transforms                         # 'log' or 'none' for each
    >>> run.singular_values                    # float32 array, shape (n,)
    >>> run.eigenvectors                       # float32 array, shape (n, n): [parameter, eigenvector]
    >>> run.contributions()                    # the report's figures, a structured array
    >>> run.to_pandas()                        # the same as a DataFrame (needs pandas)

The arrays are the readers' own buffers, in single precision as the reader
stores the values (no widening). A file that eigspan refuses raises
ReadError (a ValueError) whose text is eigspan's message; a file that does
not exist raises FileNotFoundError, and a matrix too large for the memory
MemoryError. Names whose bytes are not UTF-8 are decoded with
surrogateescape.
"""
from ._eigspan import ReadError, Run, __version__, read

__all__ = ["ReadError", "Run", "read", "__version__"]

for _name in ("ReadError", "Run", "read"):
    globals()[_name].__module__ = __name__
del _name
