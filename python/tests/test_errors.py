"""Every failure raises the exception Python code expects, with its errno
and file name, and leaves the files as the program leaves them."""

from __future__ import annotations

import errno
import io
import os
import warnings
from pathlib import Path

import numpy as np
import pytest

import meshcvt

CUBE = Path(__file__).resolve().parents[2] / "examples" / "cube.txt"


@pytest.fixture
def folder(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    monkeypatch.chdir(tmp_path)
    (tmp_path / "in.txt").write_bytes(CUBE.read_bytes())
    (tmp_path / "old.txt").write_bytes(b"kept\n")
    (tmp_path / "folder").mkdir()
    return tmp_path


# (input, output, exception, errno, the name it carries)
FAILURES = [
    ("missing.txt", "out.raw", FileNotFoundError, errno.ENOENT, "missing.txt"),
    ("folder", "out.raw", IsADirectoryError, errno.EISDIR, "folder"),
    ("in.txt", "no/such/out.raw", FileNotFoundError, errno.ENOENT, "no/such/out.raw"),
    ("in.txt", "folder", IsADirectoryError, errno.EISDIR, "folder"),
    ("in.txt", "old.txt", FileExistsError, errno.EEXIST, "old.txt"),
    ("in.txt", "OLD.TXT" if os.path.normcase("A") == "a" else "old.txt", FileExistsError,
     errno.EEXIST, None),
    ("in.txt", "/dev/full", OSError, errno.ENOSPC, "/dev/full"),
]


@pytest.mark.parametrize("source, target, kind, number, name", FAILURES)
@pytest.mark.parametrize("as_path", [str, os.fsencode, Path])
def test_convert_file_failures(folder, source, target, kind, number, name, as_path):
    before = {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}
    with pytest.raises(kind) as raised:
        meshcvt.convert_file(as_path(source), as_path(target))
    assert type(raised.value) is kind
    assert raised.value.errno == number
    if name is not None:  # as open() gives it: the str or bytes of the path
        assert raised.value.filename == os.fspath(as_path(name))
    after = {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}
    assert after == before  # nothing made, nothing changed


def test_the_same_file_under_any_name(folder):
    os.link("in.txt", "link.raw")
    os.symlink("in.txt", "symbolic.raw")
    for output in ("in.txt", "./in.txt", "link.raw", "symbolic.raw"):
        with pytest.raises(meshcvt.SameFileError) as raised:
            meshcvt.convert_file("in.txt", output)
        assert isinstance(raised.value, OSError)
        assert (raised.value.filename, raised.value.filename2) == ("in.txt", output)
        assert "same file" in str(raised.value)
    assert (folder / "in.txt").read_bytes() == CUBE.read_bytes()


@pytest.mark.skipif(not os.path.exists("/sys/kernel/notes"), reason="needs /sys/kernel/notes")
def test_an_output_that_may_not_be_written(folder):
    with pytest.raises(PermissionError) as raised:
        meshcvt.convert_file("in.txt", "/sys/kernel/notes")
    assert raised.value.errno == errno.EACCES and raised.value.filename == "/sys/kernel/notes"


def test_a_full_device(folder):
    with pytest.raises(OSError) as raised:
        meshcvt.write_raw("/dev/full", np.ones((100_000, 9)))
    assert raised.value.errno == errno.ENOSPC and raised.value.filename == "/dev/full"


FILE_SIZE_LIMIT = """
import resource, sys, numpy, meshcvt
resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000))
try:
    if sys.argv[1] == "write_raw":
        meshcvt.write_raw("out.raw", numpy.ones((100_000, 9)))
    else:
        meshcvt.convert_file("big.txt", "out.raw")
except OSError as error:
    print(type(error).__name__, error.errno, error.filename)
"""


@pytest.mark.skipif(os.name != "posix", reason="file size limits are POSIX")
@pytest.mark.parametrize("call", ["write_raw", "convert_file"])
def test_a_file_that_may_grow_no_more_keeps_whole_lines(folder, call):
    import subprocess
    import sys

    (folder / "big.txt").write_bytes(b"1 1 1 1 1 1 1 1 1\n" * 100_000)
    done = subprocess.run([sys.executable, "-c", FILE_SIZE_LIMIT, call], cwd=folder,
                          capture_output=True, text=True, check=True)
    assert done.stdout == f"OSError {errno.EFBIG} out.raw\n"
    raw = (folder / "out.raw").read_bytes()
    line = b"1.000000 " * 8 + b"1.000000\r\n"
    assert 0 < len(raw) <= 200_000 and raw == line * (len(raw) // len(line))


def test_write_raw_refuses_an_existing_txt_file(folder):
    with pytest.raises(FileExistsError) as raised:
        meshcvt.write_raw("old.txt", np.zeros((1, 9)))
    assert raised.value.filename == "old.txt"
    assert (folder / "old.txt").read_bytes() == b"kept\n"


def test_invalid_arguments(folder):
    cases = [
        (lambda: meshcvt.convert_file("in.txt", "out.raw", threads=9), ValueError, "0 .* to 8"),
        (lambda: meshcvt.convert_file("in.txt", "out.raw", threads=-1), ValueError, "threads"),
        (lambda: meshcvt.convert_file("in.txt", "out.raw", threads=1.5), TypeError, "threads"),
        (lambda: meshcvt.convert_file("in.txt", "out.raw", colour="yes"), TypeError, "colour"),
        (lambda: meshcvt.convert_file("in\0.txt", "out.raw"), ValueError, "null"),
        (lambda: meshcvt.convert_file(3, "out.raw"), TypeError, ""),
        (lambda: meshcvt.convert_bytes("1 2 3 4 5 6 7 8 9"), TypeError, "bytes-like"),
        (lambda: meshcvt.read_txt(42), TypeError, "path, a bytes-like object"),
        (lambda: meshcvt.read_txt(b"", progress=1), TypeError, "progress"),
        (lambda: meshcvt.write_raw(42, np.zeros((1, 9))), TypeError, "path or a binary file"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind, match=message):
            call()
    assert not (folder / "out.raw").exists()


class FailingFile(io.RawIOBase):
    """A file object whose reads or writes fail after a while."""

    def __init__(self, data: bytes = b"") -> None:
        self.data = io.BytesIO(data)
        self.writes = 0

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        if self.data.tell() > 100_000:
            raise ConnectionResetError(errno.ECONNRESET, "the peer went away")
        return self.data.readinto(buffer)

    def writable(self) -> bool:
        return True

    def write(self, data) -> int:
        self.writes += 1
        if self.writes == 3:
            raise BrokenPipeError(errno.EPIPE, "the reader went away")
        return len(data)


def test_a_file_objects_exception_is_raised_as_it_is():
    with pytest.raises(ConnectionResetError, match="the peer went away"):
        meshcvt.read_txt(FailingFile(b"1 2 3 4 5 6 7 8 9\n" * 100_000))
    sink = FailingFile()
    with pytest.raises(BrokenPipeError, match="the reader went away"):
        meshcvt.write_raw(sink, np.ones((100_000, 9)))
    assert sink.writes == 3  # stopped at the failure


def test_a_progress_function_cancels_or_raises(folder):
    big = b"1 2 3 4 5 6 7 8 9\n" * 200_000
    (folder / "big.txt").write_bytes(big)
    seen = []

    def stop(lines: int, size: int) -> bool:
        seen.append(lines)
        return False

    for call in (lambda: meshcvt.convert_file("big.txt", "big.raw", progress=stop),
                 lambda: meshcvt.convert_bytes(big, progress=stop),
                 lambda: meshcvt.read_txt("big.txt", progress=stop)):
        seen.clear()
        with pytest.raises(meshcvt.Cancelled) as cancelled:
            call()
        report = cancelled.value.report  # how far it went
        assert seen == [seen[0]] and 0 < report.lines_read < 200_000
        assert 0 < report.bytes_read < len(big)
    assert not (folder / "big.raw").exists()

    def fail(lines: int, size: int) -> None:
        raise ZeroDivisionError("from progress")

    for call in (lambda: meshcvt.convert_file("big.txt", "big.raw", progress=fail, threads=4),
                 lambda: meshcvt.convert_bytes(big, progress=fail),
                 lambda: meshcvt.read_txt(io.BytesIO(big), progress=fail)):
        with pytest.raises(ZeroDivisionError, match="from progress"):
            call()
    assert not (folder / "big.raw").exists()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert meshcvt.convert_bytes(big, progress=lambda lines, size: None) != b""


def test_text_mode_files_and_0d_arrays_are_told_what_is_wanted(folder):
    (folder / "in.txt").write_bytes(b"1 2 3 4 5 6 7 8 9\n")
    with open(folder / "in.txt", encoding="ascii") as text:
        with pytest.raises(TypeError, match="open the file with 'rb'"):
            meshcvt.read_txt(text)
    with open(folder / "out.raw", "w", encoding="ascii") as text:
        with pytest.raises(TypeError, match="open the file with 'wb'"):
            meshcvt.write_raw(text, np.zeros((1, 9)))

    class TextReader:  # a file object that is no io.TextIOBase, yet reads str
        def read(self, size: int = -1) -> str:
            return "1 2 3"

    with pytest.raises(TypeError, match="binary mode, with 'rb'"):
        meshcvt.read_txt(TextReader())
    with pytest.raises(ValueError, match=r"not \(\)"):
        meshcvt.write_raw(io.BytesIO(), np.float32(5))
