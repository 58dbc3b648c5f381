"""Converts a modeller's TXT triangle files into RAW triangle files.

One triangle a line: nine numbers (three corners, x y z), optionally three
colour numbers (red, green, blue) after them. Each number is rounded to the
nearest single-precision float, ties to even, however many digits it has,
and written as C's ``printf("%f")`` writes it: the bytes are the meshcvt
program's, on any machine.

    >>> import meshcvt
    >>> meshcvt.convert_file("scene.txt", "scene.raw", colour=True)
    >>> triangles = meshcvt.read_txt("scene.txt")
    >>> triangles.coordinates.shape
    (12, 3, 3)
    >>> meshcvt.write_raw("scene.raw", triangles.coordinates)

Paths are ``str``, ``bytes`` or ``os.PathLike``, except for ``read_txt``,
whose source may also be TXT text itself, as any bytes-like object
(``bytes`` included), or a binary file object. The work runs without
the GIL, on up to eight threads; Ctrl-C cancels it (``KeyboardInterrupt``),
as does a ``progress`` function that returns ``False`` (``Cancelled``).
"""

from __future__ import annotations

import errno
import io
import mmap
import os
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _meshcvt
from ._arguments import (_file_name, _flag, _is_bytes_like, _is_path, _progress, _real_array,
                         _threads)

__all__ = [
    "Cancelled",
    "FormatWarning",
    "Report",
    "SameFileError",
    "Triangles",
    "convert_bytes",
    "convert_file",
    "library_version",
    "read_txt",
    "write_raw",
]

__version__: str = _meshcvt.VERSION

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Progress = Callable[[int, int], Optional[bool]]


class SameFileError(OSError):
    """The output named is the input, under this name or another: both
    names are given, as ``filename`` and ``filename2``; there is no errno."""

    def __str__(self) -> str:
        return f"{self.strerror}: {self.filename!r} and {self.filename2!r}"


class Cancelled(Exception):
    """The progress function returned ``False``: the call stopped."""


class FormatWarning(UserWarning):
    """The input may not be a TXT triangle file: colours outside 0 to 1, or
    no triangles at all."""


@dataclass(frozen=True)
class Report:
    """What a conversion did.

    ``lines_read`` and ``bytes_read`` count the input (bytes as stored,
    before any text rule); ``raw_lines_written`` the RAW lines written (for
    ``read_txt``, the triangles read); ``colour_warning`` is true when a
    colour written lay outside -0.01 to 1.01. Where the input strays, by
    line numbers from 1 (0 when there is none): ``skipped_lines``, the
    lines that hold more than white space yet make no triangle,
    ``first_skipped_line``, and ``first_colour_warning_line`` (for
    ``write_raw``, the triangle's number).
    """

    lines_read: int
    bytes_read: int
    raw_lines_written: int
    colour_warning: bool
    skipped_lines: int = 0
    first_skipped_line: int = 0
    first_colour_warning_line: int = 0


class Triangles:
    """The triangles of a TXT file, in file order.

    ``coordinates``: float32, shape (N, 3, 3), triangle, corner, x y z.
    ``colours``: float32, shape (N, 3), red green blue, 0 where a line had
    none. ``has_colour``: bool, shape (N,), whether the line had a colour.
    ``report``: the ``Report`` of the reading.
    """

    __slots__ = ("coordinates", "colours", "has_colour", "report")

    def __init__(self, coordinates: npt.NDArray[np.float32], colours: npt.NDArray[np.float32],
                 has_colour: npt.NDArray[np.bool_], report: Report) -> None:
        self.coordinates = coordinates
        self.colours = colours
        self.has_colour = has_colour
        self.report = report

    def __len__(self) -> int:
        return len(self.has_colour)

    def __repr__(self) -> str:
        coloured = int(np.count_nonzero(self.has_colour))
        return f"<meshcvt.Triangles: {len(self)} triangles, {coloured} with a colour>"


def library_version() -> str:
    """The version of libmeshcvt that the module links ("2.1.0")."""
    return _meshcvt.library_version()


def convert_file(input: Path, output: Path, *, colour: bool = False, threads: int = 0,
                 progress: Optional[Progress] = None) -> Report:
    """Converts the TXT file ``input`` into the RAW file ``output``, as the
    meshcvt program does, the names taken as given (no extension added).

    With ``colour``, a line's colour goes first on its RAW line. ``threads``
    is 1 to 8, or 0 for one a processor (up to 8); the bytes are the same on
    any. ``progress(lines_read, bytes_read)``, if given, is called on this
    thread for every block read (about 48 KiB); ``False`` cancels.

    Raises ``FileNotFoundError``, ``PermissionError``, ``IsADirectoryError``
    or ``OSError`` when the input cannot be read or the output written,
    ``FileExistsError`` when the output is an existing ``.txt`` file,
    ``SameFileError`` when it is the input, ``MemoryError``, ``Cancelled``;
    a cancelled or interrupted conversion removes the output it made.
    Warns with ``FormatWarning`` of colours out of range or no triangles.
    """
    input_name, output_name = _file_name(input), _file_name(output)
    fields = _meshcvt.convert_file(input_name, output_name, _flag(colour, "colour"),
                                   _threads(threads), _progress(progress))
    report = _check(fields, input=os.fspath(input), output=os.fspath(output))
    _warn(fields, triangles_expected=True)
    return report


def convert_bytes(txt: Any, *, colour: bool = False, threads: int = 0,
                  progress: Optional[Progress] = None) -> bytes:
    """The RAW text of ``txt``, any bytes-like object holding a TXT file's
    bytes, as the program would write it. Options, warnings and
    exceptions as for ``convert_file``."""
    if not _is_bytes_like(txt):
        raise TypeError(f"convert_bytes takes a bytes-like object, not {type(txt).__name__}")
    fields, raw = _meshcvt.convert_source(txt, _flag(colour, "colour"), _threads(threads),
                                          _progress(progress))
    _check(fields)
    _warn(fields, triangles_expected=True)
    return raw


def read_txt(source: Any, *, threads: int = 0,
             progress: Optional[Progress] = None) -> Triangles:
    """The triangles of a TXT file: ``source`` a path, a bytes-like object,
    or a binary file object (with ``readinto`` or ``read``), read from
    where it stands to its end.

    A line is a triangle exactly when the program would write a RAW line
    for it; the file's text rules (byte order marks, UTF-16, carriage
    returns, Ctrl-Z, lines of any length) are the program's. Exceptions and
    warnings as for ``convert_file``; an exception that the file object
    raises is raised as it is.
    """
    threads, callback = _threads(threads), _progress(progress)
    is_path = isinstance(source, (str, os.PathLike))  # bytes are TXT text, not a name
    if isinstance(source, io.TextIOBase):
        raise TypeError("read_txt takes a binary file object: open the file with 'rb'")
    if is_path:
        fields, *arrays = _read_path(source, threads, callback)
    elif _is_bytes_like(source) or hasattr(source, "readinto") or hasattr(source, "read"):
        fields, *arrays = _meshcvt.read_triangles(source, threads, callback)
    else:
        raise TypeError(f"read_txt takes a path, a bytes-like object or a binary file object, "
                        f"not {type(source).__name__}")
    report = _check(fields, input=os.fspath(source) if is_path else None)
    _warn(fields, triangles_expected=True)
    return Triangles(*arrays, report)


def write_raw(target: Any, coordinates: npt.ArrayLike, colours: Optional[npt.ArrayLike] = None,
              *, has_colour: Optional[npt.ArrayLike] = None, threads: int = 0) -> Report:
    """Writes RAW text for triangles to ``target``, a path or a binary file
    object, as the program writes them.

    ``coordinates``: shape (N, 3, 3) or (N, 9), any real dtype, rounded to
    the nearest float32. ``colours``: shape (N, 3), or None; with colours,
    each line selected by ``has_colour`` (shape (N,), all lines when None)
    starts with its colour, and a colour outside -0.01 to 1.01 (or not a
    number) warns with ``FormatWarning``. A path is opened as the program
    opens its output: one that names an existing ``.txt`` file, or a link
    to one, raises ``FileExistsError``, and a link that leads nowhere
    ``OSError``. An interrupted write removes the file it made, as the
    program does; a failed one (a full disk) keeps its whole lines.
    ``threads`` as for ``convert_file``, the bytes the same on any.
    """
    values = _real_array(coordinates, "coordinates")
    if values.ndim == 3 and values.shape[1:] == (3, 3):
        values = values.reshape(len(values), 9)
    elif values.ndim != 2 or values.shape[1] != 9:
        raise ValueError(f"coordinates must have shape (N, 3, 3) or (N, 9), not {values.shape}")
    count = len(values)
    colour_values = selection = None
    if colours is not None:
        colour_values = _real_array(colours, "colours")
        if colour_values.shape != (count, 3):
            raise ValueError(f"colours must have shape (N, 3) = ({count}, 3), "
                             f"not {colour_values.shape}")
        if has_colour is not None:
            selection = np.asarray(has_colour)
            if selection.shape != (count,):
                raise ValueError(f"has_colour must have shape (N,) = ({count},), "
                                 f"not {selection.shape}")
            selection = np.ascontiguousarray(selection, dtype=np.bool_)
    elif has_colour is not None:
        raise ValueError("has_colour selects lines for colours: give colours too")
    threads = _threads(threads)
    if _is_path(target):
        values, colour_values, selection = _check_not_reading(target, (values, colour_values,
                                                                        selection))
        fields = _meshcvt.write_triangles_file(values, colour_values, selection,
                                               _file_name(target), threads)
        report = _check(fields, output=os.fspath(target))
    elif isinstance(target, io.TextIOBase):
        raise TypeError("write_raw takes a binary file object: open the file with 'wb'")
    elif hasattr(target, "write"):
        fields, _ = _meshcvt.write_triangles(values, colour_values, selection, target, threads)
        report = _check(fields)
    else:
        raise TypeError(f"write_raw takes a path or a binary file object, "
                        f"not {type(target).__name__}")
    _warn(fields, triangles_expected=False)
    return report


# ---- Files that this module opens ----

def _read_path(path: Path, threads: int, progress: Optional[Progress]) -> tuple:
    with open(path, "rb", buffering=0) as file:  # raises FileNotFoundError and the like
        return _meshcvt.read_triangles(file.fileno(), threads, progress)


def _check_not_reading(path: Path, arrays: tuple) -> tuple:
    """The arrays, safe to write to ``path`` with: one that maps ``path``
    itself would be emptied under the writer (SameFileError), and one that
    maps a file without a name known is copied."""
    safe = []
    for array in arrays:
        base = array
        while base is not None:
            if isinstance(base, np.memmap) and base.filename is not None:
                if os.path.exists(path) and os.path.samefile(base.filename, path):
                    raise SameFileError(None, _meshcvt.status_message(_SAME_FILE),
                                        base.filename, None, path)
            elif isinstance(base, mmap.mmap):
                array = np.array(array)
                break
            base = getattr(base, "base", None)
        safe.append(array)
    return tuple(safe)


# ---- Reports, exceptions and warnings ----

_STATUSES = {_meshcvt.status_name(number): number for number in range(10)}
_SAME_FILE = _STATUSES["same_file"]
_WARNING_COLOUR = _meshcvt.WARNING_COLOUR  # the bits of the report's warnings
_WARNING_NO_TRIANGLES = _meshcvt.WARNING_NO_TRIANGLES


def _os_error(number: int, fallback: str, filename: Any) -> OSError:
    """An OSError of the subclass that ``number`` makes, such as
    FileNotFoundError for ENOENT."""
    if number == 0:
        return OSError(errno.EIO, fallback, filename)
    return OSError(number, os.strerror(number), filename)


def _check(fields: dict, *, input: Any = None, output: Any = None) -> Report:
    """The report, or the exception that its status calls for."""
    status, system_error = fields["status"], fields["system_error"]
    name = _meshcvt.status_name(status)
    message = _meshcvt.status_message(status)
    if name == "completed":
        return Report(lines_read=fields["lines_read"], bytes_read=fields["bytes_read"],
                      raw_lines_written=fields["raw_lines_written"],
                      colour_warning=fields["colour_warning"],
                      skipped_lines=fields["skipped_lines"],
                      first_skipped_line=fields["first_skipped_line"],
                      first_colour_warning_line=fields["first_colour_warning_line"])
    if name in ("input_not_opened", "read_failed"):
        raise _os_error(system_error, message, input)
    if name in ("output_not_opened", "write_failed"):
        raise _os_error(system_error, message, output)
    if name == "would_overwrite_txt":
        raise FileExistsError(errno.EEXIST, message, output)
    if name == "same_file":
        raise SameFileError(None, message, input, None, output)
    if name == "out_of_memory":
        raise MemoryError(message)
    if name == "cancelled":
        raise Cancelled(message)
    raise ValueError(message)


def _warn(fields: dict, *, triangles_expected: bool) -> None:
    """The library's warnings, worded as the program prints them, and the
    line to look at."""
    if fields["warnings"] & _WARNING_COLOUR:
        text = _meshcvt.warning_message(_WARNING_COLOUR).rstrip()
        line = fields["first_colour_warning_line"]
        warnings.warn(f"{text}\nThe first colour out of range is on line {line}.",
                      FormatWarning, stacklevel=3)
    if triangles_expected and fields["warnings"] & _WARNING_NO_TRIANGLES:
        text = _meshcvt.warning_message(_WARNING_NO_TRIANGLES).rstrip()
        if fields["skipped_lines"]:
            text += (f"\nLines passed over: {fields['skipped_lines']}, "
                     f"the first on line {fields['first_skipped_line']}.")
        warnings.warn(text, FormatWarning, stacklevel=3)
