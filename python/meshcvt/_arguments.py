"""The public functions' argument checks: what an argument is, or the
argument as the extension takes it (``TypeError`` or ``ValueError`` when it
will not do)."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Optional, TypeGuard, Union

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._types import Path, Progress

_MAX_THREADS = 8


def _is_path(value: Any) -> TypeGuard[Path]:
    return isinstance(value, (str, bytes, os.PathLike))


def _is_bytes_like(value: Any) -> bool:
    try:
        memoryview(value).release()
        return True
    except TypeError:
        return False


def _file_name(path: Path) -> bytes:
    """The name as the system takes it; a NUL would cut it short, opening
    another file, so it is refused as open() refuses it."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return name


def _flag(value: Any, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)


def _threads(threads: Any) -> int:
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be an int, not {type(threads).__name__}")
    if not 0 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be 0 (one a processor) to {_MAX_THREADS}, not {threads}")
    return int(threads)


def _progress(progress: Optional[Progress]) -> Optional[Progress]:
    """The progress function, as the extension calls it: one that returns
    ``False`` (Python's or numpy's) cancels; anything else goes on."""
    if progress is None:
        return None
    if not callable(progress):
        raise TypeError("progress must be a function of (lines_read, bytes_read), or None")

    function = progress

    def told(lines_read: int, bytes_read: int) -> bool:
        answer = function(lines_read, bytes_read)
        return not (answer is False or (isinstance(answer, np.bool_) and not answer))

    return told


def _real_array(values: npt.ArrayLike,
                name: str) -> Union[npt.NDArray[np.float32], npt.NDArray[np.float64]]:
    """C-contiguous values as the writer takes them: float64 as it is (the
    library rounds it to the nearest float32 a block at a time, so that a
    large array is never copied whole), any other real dtype as float32,
    each value rounded to the nearest."""
    array = np.asarray(values)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{name} must hold real numbers (float or int), not {array.dtype}")
    dtype = np.float64 if array.dtype == np.float64 else np.float32
    with np.errstate(over="ignore"):  # beyond the range is an infinity, as in TXT
        # ascontiguousarray makes a 0-d array 1-d: its shape is kept as given.
        return np.ascontiguousarray(array, dtype=dtype).reshape(array.shape)
