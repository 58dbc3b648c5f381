"""The types that the public functions take, for type checkers and for the
documentation: a path, a binary file object to read or write, a progress
function."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Callable, Protocol, Union

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer as ReadableBuffer
else:
    ReadableBuffer = object  # any bytes-like object: bytes, bytearray, memoryview, numpy's

#: A file's name, as ``open`` takes it.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: ``progress(lines_read, bytes_read)``: ``False`` (Python's or numpy's)
#: cancels the call; anything else goes on.
Progress = Callable[[int, int], object]


class _Reads(Protocol):
    def read(self, size: int, /) -> bytes: ...


class _ReadsInto(Protocol):
    def readinto(self, buffer: bytearray, /) -> int: ...


#: A binary file object, as ``open(name, "rb")`` gives: its ``readinto``
#: fills a bytearray, or its ``read`` returns bytes.
BinaryReader = Union[_Reads, _ReadsInto]


class BinaryWriter(Protocol):
    """A binary file object, as ``open(name, "wb")`` gives: its ``write``
    takes a bytes-like object and returns how many bytes it took."""

    def write(self, data: memoryview, /) -> int: ...
