"""The jobs of convert_folder.py: which files of the folder it converts.

``find_jobs`` lists the folder's entries whose names end in ``.txt`` in
any case, each with its output name (``raw_name``). ``split_irregular``
then sets aside the FIFOs, devices and sockets among them, unopened, and
``split_clashes`` the inputs whose outputs would be the same file, each
listed as a ``Failure`` rather than converted.
"""

from __future__ import annotations

import os
from collections import defaultdict
from typing import NamedTuple, Sequence

from convert_task import NotRegularFileError, irregular_kind, not_regular_message

TXT_SUFFIX = ".txt"
RAW_SUFFIX = ".raw"


class Job(NamedTuple):
    """One file to convert: its name in the folder and both full paths."""

    name: str
    txt_path: str
    raw_path: str


class Failure(NamedTuple):
    """A file that was not converted, and why."""

    name: str
    error_type: str
    message: str


def shown(name: str) -> str:
    """``name`` as printed: as it is when printable, else as a Python
    literal, so that a newline or an undecodable byte stays visible."""
    return name if name.isprintable() else repr(name)


def raw_name(txt_name: str) -> str:
    """The output name for ``txt_name``: its final ``.txt`` (any case)
    replaced by ``.raw``."""
    return txt_name[: -len(TXT_SUFFIX)] + RAW_SUFFIX


def find_jobs(folder: str) -> list[Job]:
    """The entries of ``folder`` whose names end in ``.txt`` in any case,
    sorted by name. Any entry counts, a folder or a broken link too, so
    that it is reported rather than silently left out."""
    with os.scandir(folder) as entries:
        names = sorted(e.name for e in entries if e.name.lower().endswith(TXT_SUFFIX))
    return [Job(name, os.path.join(folder, name), os.path.join(folder, raw_name(name)))
            for name in names]


def split_irregular(jobs: Sequence[Job]) -> tuple[list[Job], list[Failure]]:
    """The jobs to convert, and failures for the FIFOs, devices and sockets
    among them, found by ``os.stat`` (through links) without opening them.
    An entry that cannot be looked at (a dangling link) is kept: its
    conversion says what is wrong with it."""
    kept, irregular = [], []
    for job in jobs:
        try:
            kind = irregular_kind(os.stat(job.txt_path).st_mode)
        except OSError:
            kind = None
        if kind is None:
            kept.append(job)
        else:
            irregular.append(Failure(job.name, NotRegularFileError.__name__,
                                     not_regular_message(kind)))
    return kept, irregular


def split_clashes(jobs: Sequence[Job]) -> tuple[list[Job], list[Failure]]:
    """The jobs whose outputs are their own, and failures for those that
    share an output with another (none of which is converted). Names
    are compared as the system compares them (``os.path.normcase``: as
    they are on POSIX, in any case on Windows)."""
    by_output: dict[str, list[Job]] = defaultdict(list)
    for job in jobs:
        by_output[os.path.normcase(job.raw_path)].append(job)
    kept, clashes = [], []
    for job in jobs:
        sharing = by_output[os.path.normcase(job.raw_path)]
        if len(sharing) == 1:
            kept.append(job)
            continue
        others = ", ".join(shown(other.name) for other in sharing if other is not job)
        message = f"{shown(raw_name(job.name))} would also be the output of {others}"
        clashes.append(Failure(job.name, "skipped", message))
    return kept, clashes
