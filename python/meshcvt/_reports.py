"""What a call did, and what it raises and warns of when it went wrong:
the library's report, read by its fields' names, made a ``Report`` or an
exception of the standard library's kind."""

from __future__ import annotations

import errno
import os
import warnings
from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple, Union

from . import _meshcvt

Fields = Dict[str, Union[int, bool]]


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

    @classmethod
    def _of(cls, fields: Fields) -> Report:
        return cls(lines_read=int(fields["lines_read"]), bytes_read=int(fields["bytes_read"]),
                   raw_lines_written=int(fields["raw_lines_written"]),
                   colour_warning=bool(fields["colour_warning"]),
                   skipped_lines=int(fields["skipped_lines"]),
                   first_skipped_line=int(fields["first_skipped_line"]),
                   first_colour_warning_line=int(fields["first_colour_warning_line"]))


class SameFileError(OSError):
    """The output named is the input, under this name or another: both
    names are given, as ``filename`` and ``filename2``; there is no errno."""

    def __str__(self) -> str:
        return f"{self.strerror}: {self.filename!r} and {self.filename2!r}"


class Cancelled(Exception):
    """The progress function returned ``False``: the call stopped.
    ``report`` says how far it had gone."""

    def __init__(self, message: str, report: Report) -> None:
        super().__init__(message)
        self.report = report

    def __reduce__(self) -> Tuple[Any, Tuple[str, Report]]:
        # Pickled with its report, as a process pool sends it back.
        return (type(self), (str(self), self.report))


class FormatWarning(UserWarning):
    """The input may not be a TXT triangle file: colours outside 0 to 1, or
    no triangles at all. The message names the line to look at."""


_STATUSES = {_meshcvt.status_name(number): number for number in range(10)}
_SAME_FILE = _STATUSES["same_file"]


def _same_file_error(input: Any, output: Any) -> SameFileError:
    return SameFileError(None, _meshcvt.status_message(_SAME_FILE), input, None, output)


def _os_error(number: int, fallback: str, filename: Any) -> OSError:
    """An OSError of the subclass that ``number`` makes, such as
    FileNotFoundError for ENOENT."""
    if number == 0:
        return OSError(errno.EIO, fallback, filename)
    return OSError(number, os.strerror(number), filename)


def _check(fields: Fields, *, input: Any = None, output: Any = None) -> Report:
    """The report, or the exception that its status calls for; file names
    as the caller gave them, ``os.PathLike`` ones as ``os.fspath`` gives."""
    input = os.fspath(input) if input is not None else None
    output = os.fspath(output) if output is not None else None
    status, system_error = int(fields["status"]), int(fields["system_error"])
    name = _meshcvt.status_name(status)
    message = _meshcvt.status_message(status)
    if name == "completed":
        return Report._of(fields)
    if name in ("input_not_opened", "read_failed"):
        raise _os_error(system_error, message, input)
    if name in ("output_not_opened", "write_failed"):
        raise _os_error(system_error, message, output)
    if name == "would_overwrite_txt":
        raise FileExistsError(errno.EEXIST, message, output)
    if name == "same_file":
        raise _same_file_error(input, output)
    if name == "out_of_memory":
        raise MemoryError(message)
    if name == "cancelled":
        raise Cancelled(message, Report._of(fields))
    raise ValueError(message)


def _warn(fields: Fields, *, triangles_expected: bool, stacklevel: int = 3) -> None:
    """The library's warnings, worded as the program prints them, each
    followed by where the input strays, in the library's words: the lines
    to look at."""
    found = int(fields["warnings"])
    raised = [warning for warning in (_meshcvt.WARNING_COLOUR, _meshcvt.WARNING_NO_TRIANGLES)
              if found & warning
              and (triangles_expected or warning != _meshcvt.WARNING_NO_TRIANGLES)]
    if not raised:
        return
    strays = _meshcvt.strays_text(
        skipped_lines=int(fields["skipped_lines"]),
        first_skipped_line=int(fields["first_skipped_line"]),
        first_colour_warning_line=int(fields["first_colour_warning_line"])).rstrip()
    for warning in raised:
        text = _warning_text(warning)
        warnings.warn(f"{text}\n{strays}" if strays else text, FormatWarning,
                      stacklevel=stacklevel)


def _warning_text(warning: int) -> str:
    text: Optional[str] = _meshcvt.warning_message(warning)
    assert text is not None, warning
    return text.rstrip()
