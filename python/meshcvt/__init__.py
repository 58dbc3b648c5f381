r"""Converts a modeller's TXT triangle files into RAW triangle files.

One triangle a line: nine numbers (three corners, x y z), optionally three
colour numbers (red, green, blue) after them. Each number is rounded to the
nearest single-precision float, ties to even, however many digits it has,
and written as C's ``printf("%f")`` writes it: the bytes are the meshcvt
program's, on any machine.

    >>> import meshcvt
    >>> with open("scene.txt", "wb") as file:
    ...     _ = file.write(b"0 0 0 1 0 0 0 1 0 0.5 0.5 1\n0 0 1 1 0 1 0 1 1\n")
    >>> meshcvt.convert_file("scene.txt", "scene.raw", colour=True).raw_lines_written
    2
    >>> open("scene.raw", "rb").read().split()[:4]
    [b'0.500000', b'0.500000', b'1.000000', b'0.000000']
    >>> triangles = meshcvt.read_txt("scene.txt")
    >>> triangles.coordinates.shape
    (2, 3, 3)
    >>> meshcvt.write_raw("copy.raw", triangles.coordinates).raw_lines_written
    2

Paths are ``str``, ``bytes`` or ``os.PathLike``, except for ``read_txt``
and ``iter_txt``, whose source may also be TXT text itself, as any
bytes-like object (``bytes`` included), or a binary file object; a path
ending in ``.gz``, ``.bz2`` or ``.xz`` is read decompressed. The work runs
without the GIL, on up to eight threads; Ctrl-C cancels it
(``KeyboardInterrupt``), as does a ``progress`` function that returns
``False`` (``Cancelled``).
"""

from __future__ import annotations

import contextlib
import io
import os
from typing import Any, Generator, Literal, Optional, SupportsIndex, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from . import _meshcvt
from ._arguments import (_file_name, _flag, _is_bytes_like, _is_path, _progress, _real_array,
                         _threads)
from ._files import _check_not_reading, _is_compressed, _open_txt, _opened_name
from ._reports import Cancelled, FormatWarning, Report, SameFileError, _check, _warn
from ._triangles import Triangle, Triangles
from ._types import BinaryReader, BinaryWriter, Path, Progress, ReadableBuffer

__all__ = [
    "BinaryReader",
    "BinaryWriter",
    "Cancelled",
    "FormatWarning",
    "Path",
    "Progress",
    "Report",
    "SameFileError",
    "Triangle",
    "Triangles",
    "convert_bytes",
    "convert_file",
    "iter_txt",
    "library_version",
    "read_txt",
    "write_raw",
]

__version__: str = _meshcvt.VERSION

#: TXT text itself: any bytes-like object.
Text = Union[ReadableBuffer, "npt.NDArray[Any]"]

#: What read_txt and iter_txt read: a path, TXT text itself, a file object.
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", Text, BinaryReader]

_DEFAULT_BATCH = 1_000_000
_LARGEST_BATCH = 2**40  # far beyond any memory, within what the extension takes


def library_version() -> str:
    """The version of libmeshcvt that the module links.

    >>> library_version() == __version__
    True
    """
    return _meshcvt.library_version()


def convert_file(input: Path, output: Path, *, colour: bool = False, threads: SupportsIndex = 0,
                 progress: Optional[Progress] = None) -> Report:
    """Converts the TXT file ``input`` into the RAW file ``output``, as the
    meshcvt program does, the names taken as given (no extension added); an
    input ending in ``.gz``, ``.bz2`` or ``.xz`` is decompressed first.

    With ``colour``, a line's colour goes first on its RAW line. ``threads``
    is 1 to 8, or 0 for one a processor (up to 8); the bytes are the same on
    any. ``progress(lines_read, bytes_read)``, if given, is called on this
    thread as the input is read, at most 20 times a second (for the calls
    that return what they read, once more with the totals at the end);
    ``False`` cancels.

    Raises ``FileNotFoundError``, ``PermissionError``, ``IsADirectoryError``
    or ``OSError`` when the input cannot be read or the output written,
    ``FileExistsError`` when the output is an existing ``.txt`` file,
    ``SameFileError`` when it is the input, ``MemoryError``, ``Cancelled``
    (with the ``report`` of how far it went); a cancelled or interrupted
    conversion removes the output it made. Warns with ``FormatWarning`` of
    colours out of range or no triangles.
    """
    input_name, output_name = _file_name(input), _file_name(output)
    colour, threads = _flag(colour, "colour"), _threads(threads)
    told = _progress(progress)
    if not _is_compressed(input):
        fields = _meshcvt.convert_file(input_name, output_name, colour, threads, told)
    else:
        with _open_txt(input) as (file, text):
            fields = _meshcvt.convert_stream_file(text, _opened_name(file, input), output_name,
                                                  colour, threads, told)
    report = _check(fields, input=input, output=output)
    _warn(fields, triangles_expected=True)
    return report


@overload
def convert_bytes(txt: Text, *, colour: bool = ..., threads: SupportsIndex = ...,
                  progress: Optional[Progress] = ..., report: Literal[False] = ...) -> bytes: ...


@overload
def convert_bytes(txt: Text, *, colour: bool = ..., threads: SupportsIndex = ...,
                  progress: Optional[Progress] = ...,
                  report: Literal[True]) -> Tuple[bytes, Report]: ...


@overload
def convert_bytes(txt: Text, *, colour: bool = ..., threads: SupportsIndex = ...,
                  progress: Optional[Progress] = ...,
                  report: bool) -> Union[bytes, Tuple[bytes, Report]]: ...


def convert_bytes(txt: Text, *, colour: bool = False, threads: SupportsIndex = 0,
                  progress: Optional[Progress] = None,
                  report: bool = False) -> Union[bytes, Tuple[bytes, Report]]:
    r"""The RAW text of ``txt``, any bytes-like object holding a TXT file's
    bytes, as the program would write it; with ``report``, the text and
    the ``Report``. Options, warnings and exceptions as for
    ``convert_file``. Memory peaks at about the text once.

    >>> convert_bytes(b"1 2 3 4 5 6 7 8 9\n")
    b'1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000\r\n'
    >>> text, report = convert_bytes(b"1 2 3 4 5 6 7 8 9\nnot a triangle\n", report=True)
    >>> report.lines_read, report.skipped_lines, report.first_skipped_line
    (2, 1, 2)
    """
    if not _is_bytes_like(txt):
        raise TypeError(f"convert_bytes takes a bytes-like object, not {type(txt).__name__}")
    want_report = _flag(report, "report")
    fields, raw = _meshcvt.convert_source(txt, _flag(colour, "colour"), _threads(threads),
                                          _progress(progress))
    done = _check(fields)
    assert raw is not None  # a call that did not complete has raised
    _warn(fields, triangles_expected=True)
    return (raw, done) if want_report else raw


def read_txt(source: Source, *, threads: SupportsIndex = 0,
             progress: Optional[Progress] = None) -> Triangles:
    r"""The triangles of a TXT file: ``source`` a path (``.gz``, ``.bz2`` and
    ``.xz`` read decompressed), a bytes-like object, or a binary file
    object (with ``readinto`` or ``read``), read from where it stands to
    its end. A file object is read in pieces of up to 16 MiB.

    A line is a triangle exactly when the program would write a RAW line
    for it; the file's text rules (byte order marks, UTF-16, carriage
    returns, Ctrl-Z, lines of any length) are the program's. Exceptions and
    warnings as for ``convert_file``; an exception that the file object
    raises is raised as it is.

    >>> triangles = read_txt(b"0 0 0 1 0 0 0 1 0\n")
    >>> triangles.coordinates[0, 1]
    array([1., 0., 0.], dtype=float32)
    """
    threads, told = _threads(threads), _progress(progress)
    path = _source_path(source, "read_txt")
    if path is None:
        fields, coordinates, colours, has_colour = _meshcvt.read_triangles(source, threads, told)
    else:
        with _open_txt(path) as (file, text):
            fields, coordinates, colours, has_colour = _meshcvt.read_triangles(
                text or file.fileno(), threads, told)
    report = _check(fields, input=path)
    _warn(fields, triangles_expected=True)
    return Triangles(coordinates, colours, has_colour, report)


def iter_txt(source: Source, *, batch: SupportsIndex = _DEFAULT_BATCH,
             threads: SupportsIndex = 0,
             progress: Optional[Progress] = None) -> Generator[Triangles, None, None]:
    r"""The triangles of ``source`` (as for ``read_txt``) in ``Triangles`` of
    ``batch`` triangles each, the last one shorter, as they are read: in
    bounded memory whatever the size of the source, at most two batches
    held beside the one the loop has. Leaving the loop early (``break``, an
    exception) stops the reading and closes what it opened. The batches
    have no report; the warnings come once the last one has been read.
    The source is opened when the first batch is asked for. A file object
    is read, and ``progress`` called, on the loop's thread as it waits for
    a batch; the reading thread runs no Python.

    >>> text = b"0 0 0 1 0 0 0 1 0\n" * 5
    >>> [len(part) for part in iter_txt(text, batch=2)]
    [2, 2, 1]
    """
    if isinstance(batch, bool) or not isinstance(batch, (int, np.integer)):
        raise TypeError(f"batch must be an int, not {type(batch).__name__}")
    if not 1 <= batch <= _LARGEST_BATCH:
        raise ValueError(f"batch must be 1 to {_LARGEST_BATCH}, not {batch}")
    threads, told = _threads(threads), _progress(progress)
    path = _source_path(source, "iter_txt")
    return _batches(source, path, int(batch), threads, told)


def _batches(source: Source, path: Optional[Path], batch: int, threads: int,
             progress: Optional[Progress]) -> Generator[Triangles, None, None]:
    with contextlib.ExitStack() as opened:
        read: object = source
        if path is not None:
            file, text = opened.enter_context(_open_txt(path))
            read = text or file.fileno()
        reading = _meshcvt.BatchReading(read, batch, threads, progress)
        opened.callback(reading.close)
        while (arrays := reading.next()) is not None:
            yield Triangles(*arrays)
        fields = reading.finish()
    _check(fields, input=path)
    _warn(fields, triangles_expected=True)


def _source_path(source: object, call: str) -> Optional[Path]:
    """The path that ``source`` is, or None for text or a file object; a
    TypeError for anything else (bytes are TXT text, not a name)."""
    if isinstance(source, (str, os.PathLike)):
        return source
    if isinstance(source, io.TextIOBase):
        raise TypeError(f"{call} takes a binary file object: open the file with 'rb'")
    if _is_bytes_like(source) or hasattr(source, "readinto") or hasattr(source, "read"):
        return None
    raise TypeError(f"{call} takes a path, a bytes-like object or a binary file object, "
                    f"not {type(source).__name__}")


def write_raw(target: Union[Path, BinaryWriter], coordinates: npt.ArrayLike,
              colours: Optional[npt.ArrayLike] = None, *,
              has_colour: Optional[npt.ArrayLike] = None, threads: SupportsIndex = 0) -> Report:
    """Writes RAW text for triangles to ``target``, a path or a binary file
    object, as the program writes them, and returns the ``Report``.

    ``coordinates``: shape (N, 3, 3) or (N, 9), any real dtype, rounded to
    the nearest float32 (float64 a block at a time, never copied whole).
    ``colours``: shape (N, 3), or None; with colours, each line selected by
    ``has_colour`` (shape (N,), all lines when None) starts with its
    colour, and a colour outside -0.01 to 1.01 (or not a number) warns with
    ``FormatWarning``. A path is opened as the program opens its output:
    one that names an existing ``.txt`` file, or a link to one, raises
    ``FileExistsError``, and a link that leads nowhere ``OSError``. An
    interrupted write removes the file it made, as the program does; a
    failed one (a full disk) keeps its whole lines. A file object is
    written in pieces of up to 16 MiB. ``threads`` as for ``convert_file``,
    the bytes the same on any.

    >>> import io
    >>> sink = io.BytesIO()
    >>> write_raw(sink, [[0, 0, 0, 1, 0, 0, 0, 1, 0]], [[1, 0.5, 0]]).raw_lines_written
    1
    >>> sink.getvalue()[:27]
    b'1.000000 0.500000 0.000000 '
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
        _check_not_reading(target, (values, colour_values, selection))
        fields = _meshcvt.write_triangles_file(values, colour_values, selection,
                                               _file_name(target), threads)
        report = _check(fields, output=target)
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
