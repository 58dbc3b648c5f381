"""Files that the module opens itself: TXT inputs, compressed ones read
through the standard library's decompressors, and the arrays checked
before they are written to a path."""

from __future__ import annotations

import bz2
import contextlib
import gzip
import io
import lzma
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


def _check_not_reading(path: Path, arrays: Tuple[Any, ...]) -> None:
    """Raises SameFileError when one of the arrays maps the file ``path``
    names: writing it would empty the file under the writer (a crash, for
    the memory is gone). On Linux the process's own map says which files
    the arrays' memory comes from, whatever wraps it (numpy.memmap,
    mmap.mmap, a memoryview); elsewhere numpy.memmap's file name is asked."""
    try:
        target = os.stat(path)
    except OSError:
        return  # nothing there to empty; the library says why it cannot open it
    for array in arrays:
        if array is None or array.nbytes == 0:
            continue
        mapped = _mapped_file(array, target)
        if mapped is not None:
            raise _same_file_error(mapped, path)


def _mapped_file(array: Any, target: os.stat_result) -> Optional[str]:
    """The name of the mapping of ``target`` that holds some of the array's
    memory, or None."""
    start = array.__array_interface__["data"][0]
    end = start + array.nbytes
    try:
        with open("/proc/self/maps", "rb") as maps:
            listing = maps.read().decode("utf-8", "surrogateescape")
    except OSError:
        return _memmap_file(array, target)
    device = f"{os.major(target.st_dev):02x}:{os.minor(target.st_dev):02x}"
    for line in listing.splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) < 5 or fields[4] != str(target.st_ino) or fields[3] != device:
            continue
        low, high = (int(bound, 16) for bound in fields[0].split("-"))
        if low < end and start < high:
            return fields[5].strip() if len(fields) > 5 else ""
    return None


def _memmap_file(array: Any, target: os.stat_result) -> Optional[str]:
    base = array
    while base is not None:
        if isinstance(base, np.memmap) and base.filename is not None:
            try:
                if os.path.samestat(os.stat(base.filename), target):
                    return str(base.filename)
            except OSError:
                pass
            return None
        base = getattr(base, "base", None)
    return None
