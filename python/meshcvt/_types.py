"""The types that the public functions take, for type checkers and for the
documentation: a path, a binary file object to read or write, a progress
function."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Callable, Optional, Protocol, Union

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer as ReadableBuffer
else:
    ReadableBuffer = object  # any bytes-like object: bytes, bytearray, memoryview, numpy's

#: A file's name, as ``open`` takes it.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: ``progress(lines_read, bytes_read)``: ``False`` cancels the call.
Progress = Callable[[int, int], Optional[bool]]


class BinaryReader(Protocol):
    """A binary file object, as ``open(name, "rb")`` gives: its ``read``
    returns bytes (one with ``readinto`` is used through it)."""

    def read(self, size: int, /) -> bytes: ...


class BinaryWriter(Protocol):
    """A binary file object, as ``open(name, "wb")`` gives: its ``write``
    takes a bytes-like object and returns how many bytes it took."""

    def write(self, data: memoryview, /) -> Optional[int]: ...
