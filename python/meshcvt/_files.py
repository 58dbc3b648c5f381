"""Files that the module opens itself: TXT inputs, compressed ones read
through the standard library's decompressors, and the arrays checked
before they are written to a path."""

from __future__ import annotations

import bz2
import contextlib
import gzip
import io
import lzma
import mmap
import os
from typing import Any, Callable, Dict, Iterator, Optional, Tuple

import numpy as np

from ._reports import _same_file_error
from ._types import Path

# By the name's last extension, in any case, as numpy.loadtxt reads them.
_DECOMPRESSORS: Dict[str, Callable[[io.FileIO], io.BufferedIOBase]] = {
    ".gz": lambda file: gzip.GzipFile(fileobj=file, mode="rb"),
    ".bz2": lambda file: bz2.BZ2File(file, mode="rb"),
    ".xz": lambda file: lzma.LZMAFile(file, mode="rb"),
}


def _is_compressed(path: Path) -> bool:
    return os.path.splitext(os.fsdecode(path))[1].lower() in _DECOMPRESSORS


@contextlib.contextmanager
def _open_txt(path: Path) -> Iterator[Tuple[io.FileIO, Optional[io.BufferedIOBase]]]:
    """The file ``path``, opened as ``open`` opens it (raising
    FileNotFoundError and the like), and its decompressed text as a file
    object when its extension says it is compressed, else None."""
    with open(path, "rb", buffering=0) as file:
        decompressor = _DECOMPRESSORS.get(os.path.splitext(os.fsdecode(path))[1].lower())
        if decompressor is None:
            yield file, None
            return
        with decompressor(file) as text:
            yield file, text


def _opened_name(file: io.FileIO, path: Path) -> bytes:
    """A name that opens the very file open as ``file``, whatever has
    happened to ``path`` since: on Linux its descriptor's, else ``path``."""
    own = f"/proc/self/fd/{file.fileno()}"
    if os.path.exists(own):
        return os.fsencode(own)
    return os.fsencode(path)


def _check_not_reading(path: Path, arrays: Tuple[Any, ...]) -> Tuple[Any, ...]:
    """The arrays, safe to write to ``path`` with: one that maps ``path``
    itself would be emptied under the writer (SameFileError), and one that
    maps a file without a name known is copied."""
    safe = []
    for array in arrays:
        base = array
        while base is not None:
            if isinstance(base, np.memmap) and base.filename is not None:
                if os.path.exists(path) and os.path.samefile(base.filename, path):
                    raise _same_file_error(base.filename, path)
            elif isinstance(base, mmap.mmap):
                array = np.array(array)
                break
            base = getattr(base, "base", None)
        safe.append(array)
    return tuple(safe)
