"""The task that a worker of convert_folder.py runs: one file converted.

``convert_one`` converts one TXT file to RAW and reports how it went as a
plain dict, never raising. It opens the model itself, refusing a FIFO, a
device or a socket without waiting on it, and it cancels its conversion
once the task is no longer wanted, so that no RAW file is left half
written.

This module imports nothing but the standard library, ``meshcvt`` and
``distributed``: convert_folder.py registers it with cloudpickle to be
pickled by value, so that a cluster's workers need the ``meshcvt`` module
only, not this file. Whatever it uses from another file of this folder
would be pickled by reference, and fail on such a worker.
"""

from __future__ import annotations

import errno
import os
import stat
import warnings
from typing import Callable, Optional, TypedDict

import meshcvt
from distributed import get_worker
from distributed.core import Status

COLOUR_WARNING = "colour values outside -0.01 to 1.01"
NO_TRIANGLES_WARNING = "no triangles"

# How a task opens a model: O_NONBLOCK so that a FIFO put in its place does
# not block the open, O_NOCTTY so that a terminal does not become the
# worker's. Neither exists on Windows, which has no such files in folders.
OPEN_FLAGS = (os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0)
              | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0))
# Where a process finds its open files by number: opening FD_FOLDER/N opens
# the file that descriptor N is open on, whatever its name now names.
FD_FOLDER = next((folder for folder in ("/proc/self/fd", "/dev/fd") if os.path.isdir(folder)),
                 None)
IRREGULAR_KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                   (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


# A worker in these states is closing: what its tasks return is lost.
WORKER_CLOSING = (Status.closing, Status.closed, Status.failed)
# A task in these states is no longer wanted: the client released it.
TASK_UNWANTED = ("cancelled", "released", "forgotten")


class NotRegularFileError(Exception):
    """A model's name that names a FIFO, a device or a socket."""


class Outcome(TypedDict):
    """What one task reports: a plain dict, so that it travels between
    processes whatever the way the task function was pickled."""

    name: str
    error_type: str
    error_message: str
    warnings: list[str]


def irregular_kind(mode: int) -> Optional[str]:
    """What ``mode`` (an ``st_mode``) makes the file, "a FIFO" say, when
    it is neither a regular file nor a folder; None when it is one."""
    if stat.S_ISREG(mode) or stat.S_ISDIR(mode):
        return None
    return next((kind for is_kind, kind in IRREGULAR_KINDS if is_kind(mode)),
                "an unknown kind of file")


def not_regular_message(kind: str) -> str:
    """The message for a model's name that names a file of ``kind``."""
    return f"not a regular file: {kind}"


def convert_one(name: str, txt_path: str, raw_path: str, colour: bool, threads: int) -> Outcome:
    """Converts one file on a worker. Never raises: an exception becomes
    the outcome's ``error_type`` and ``error_message``.

    The warnings listed are read from the conversion's report, not
    recorded with ``warnings.catch_warnings``: the warnings module's state
    is shared by every thread of the worker process, so that a record
    could take another task's warning or lose its own. ``FormatWarning``
    is only kept out of the worker's log here."""
    outcome = Outcome(name=name, error_type="", error_message="", warnings=[])
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", meshcvt.FormatWarning)
            report = convert_regular_file(txt_path, raw_path, colour, threads,
                                          stop_when_unwanted())
    except Exception as error:  # reported to the client, whatever it is
        outcome["error_type"] = type(error).__name__
        outcome["error_message"] = str(error)
        return outcome
    if colour and report.colour_warning:
        outcome["warnings"].append(COLOUR_WARNING)
    if report.raw_lines_written == 0:
        outcome["warnings"].append(NO_TRIANGLES_WARNING)
    return outcome


def stop_when_unwanted() -> Optional[Callable[[int, int], bool]]:
    """A progress function for the task running on this thread that
    cancels its conversion (returns False) once the task is no longer
    wanted: released by the client (cancelled, or the client gone, as on
    Ctrl-C) or its worker closing. The conversion then removes the output
    it made, which the worker's end would otherwise cut off half written:
    a running task is not stopped by Dask. None off a worker."""
    try:
        worker = get_worker()
    except ValueError:  # called outside a task
        return None
    key = worker.get_current_task()

    def wanted(lines_read: int, bytes_read: int) -> bool:
        # Read from this thread while the worker's event loop changes them:
        # each is a single attribute or dictionary look-up.
        if worker.status in WORKER_CLOSING:
            return False
        task = worker.state.tasks.get(key)
        return task is not None and task.state not in TASK_UNWANTED

    return wanted


def open_regular_file(path: str) -> int:
    """A descriptor open for reading on ``path``, made sure to be a regular
    file: opened without blocking, and checked on the descriptor, so that
    what was checked is what is read, whatever takes the name meanwhile.

    Raises ``NotRegularFileError`` for a FIFO, a device or a socket, and
    ``IsADirectoryError`` for a folder, as the conversion would."""
    try:
        fd = os.open(path, OPEN_FLAGS)
    except OSError as error:  # a socket cannot be opened at all (ENXIO): say what it is
        try:
            kind = irregular_kind(os.stat(path).st_mode)
        except OSError:
            kind = None
        if kind is None:
            raise
        raise NotRegularFileError(not_regular_message(kind)) from error
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        kind = irregular_kind(mode)
        if kind is not None:
            raise NotRegularFileError(not_regular_message(kind))
    except BaseException:
        os.close(fd)
        raise
    return fd


def convert_regular_file(txt_path: str, raw_path: str, colour: bool, threads: int,
                         progress: Optional[Callable[[int, int], bool]] = None) -> meshcvt.Report:
    """Converts ``txt_path`` as ``meshcvt.convert_file`` does, the same
    bytes to the same output, once it is sure to be a regular file.

    The library is given the open file by its number (``/proc/self/fd/N``),
    which opens that very file again, blocking now that it is known to be
    regular; the exceptions name ``txt_path`` instead, as they would had it
    been given. Without such a folder, the name itself is given."""
    fd = open_regular_file(txt_path)
    try:
        if FD_FOLDER is None:
            return meshcvt.convert_file(txt_path, raw_path, colour=colour, threads=threads,
                                        progress=progress)
        fd_name = f"{FD_FOLDER}/{fd}"
        try:
            return meshcvt.convert_file(fd_name, raw_path, colour=colour, threads=threads,
                                        progress=progress)
        except OSError as error:  # SameFileError too: both names may be there
            if error.filename == fd_name:
                error.filename = txt_path
            if error.filename2 == fd_name:
                error.filename2 = txt_path
            raise
    finally:
        os.close(fd)
