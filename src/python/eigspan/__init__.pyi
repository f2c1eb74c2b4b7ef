import os
from typing import Any

import numpy
import numpy.typing

__version__: str

class ReadError(ValueError):
    """A control file or SVD file that eigspan refuses; str() is eigspan's message."""

class Run:
    """One run's figures: the last complete iteration of its SVD file."""

    @property
    def iteration(self) -> int: ...
    @property
    def dimension(self) -> int: ...
    @property
    def parameters(self) -> tuple[str, ...]: ...
    @property
    def transforms(self) -> tuple[str, ...]: ...
    @property
    def singular_values(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def eigenvectors(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def control_file(self) -> str: ...
    @property
    def svd_file(self) -> str: ...
    def contributions(self) -> numpy.ndarray[Any, numpy.dtype[numpy.void]]:
        """Fields highest, highest_eigenvector, lowest, lowest_eigenvector, identifiability."""
    def to_pandas(self) -> Any:
        """contributions() as a pandas.DataFrame indexed by parameter."""

def read(name: str | bytes | os.PathLike[str] | os.PathLike[bytes], *, threads: int | None = None) -> Run:
    """Reads the control file and the SVD file of a run, as eigspan does."""
