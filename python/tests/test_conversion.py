"""Files, bytes and arrays convert to the program's bytes, on every input
rule, with and without colour, on one thread and several."""

from __future__ import annotations

import io
import warnings
from pathlib import Path

import numpy as np
import pytest

import meshcvt
from conftest import TXT_INPUTS

INPUTS = sorted(TXT_INPUTS)


def _put(folder: Path, name: str, content: bytes) -> Path:
    (folder / name).write_bytes(content)
    return folder / name


def _quietly(call, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", meshcvt.FormatWarning)
        return call(*args, **kwargs)


@pytest.mark.parametrize("colour", [False, True])
@pytest.mark.parametrize("name", INPUTS)
def test_every_way_in_gives_the_programs_bytes(name, colour, program_raw, tmp_path: Path):
    txt = TXT_INPUTS[name]
    expected = program_raw(txt, colour)
    (tmp_path / "in.txt").write_bytes(txt)

    report = _quietly(meshcvt.convert_file, tmp_path / "in.txt", tmp_path / "out.raw",
                      colour=colour)
    assert (tmp_path / "out.raw").read_bytes() == expected
    assert report.raw_lines_written == expected.count(b"\n")
    assert report.bytes_read == len(txt)

    assert _quietly(meshcvt.convert_bytes, txt, colour=colour, threads=3) == expected

    triangles = _quietly(meshcvt.read_txt, io.BytesIO(txt))
    assert len(triangles) == expected.count(b"\n")
    written = io.BytesIO()
    if colour:
        _quietly(meshcvt.write_raw, written, triangles.coordinates, triangles.colours,
                 has_colour=triangles.has_colour)
    else:
        _quietly(meshcvt.write_raw, written, triangles.coordinates)
    assert written.getvalue() == expected


def test_triangles_hold_the_lines_values(tmp_path: Path):
    path = tmp_path / "scene.txt"
    path.write_bytes(b"text\n1 2 3 4 5 6 7 8 9\n-1 -2 -3 -4 -5 -6 -7 -8 -9 0.5 0.25 2\n")
    triangles = _quietly(meshcvt.read_txt, str(path))
    assert triangles.coordinates.dtype == np.float32
    assert triangles.coordinates.shape == (2, 3, 3)
    assert triangles.coordinates[1, 2].tolist() == [-7, -8, -9]
    assert triangles.colours.tolist() == [[0, 0, 0], [0.5, 0.25, 2]]
    assert triangles.has_colour.tolist() == [False, True]
    assert triangles.report.lines_read == 3
    assert triangles.coordinates.flags.c_contiguous and triangles.coordinates.flags.writeable


def test_a_large_model_on_several_threads_matches_one_thread():
    rng = np.random.default_rng(7)
    rows = rng.uniform(-1e4, 1e4, size=(60_000, 12)).astype(np.float32)
    lines = [" ".join(f"{v:.9g}" for v in row[: 9 if i % 3 else 12]) for i, row in
             enumerate(rows)]
    txt = ("\n".join(lines) + "\n").encode()
    one = _quietly(meshcvt.read_txt, txt, threads=1)
    many = _quietly(meshcvt.read_txt, memoryview(txt), threads=8)
    assert np.array_equal(one.coordinates, many.coordinates)
    assert np.array_equal(one.has_colour, many.has_colour)
    assert np.array_equal(one.coordinates.reshape(-1, 9), rows[:, :9])
    assert _quietly(meshcvt.convert_bytes, bytearray(txt), threads=8, colour=True) == \
        _quietly(meshcvt.convert_bytes, txt, threads=1, colour=True)


def test_warnings_name_the_callers_line_and_reach_the_report(tmp_path: Path):
    (tmp_path / "in.txt").write_bytes(TXT_INPUTS["colours_out_of_range"])
    with pytest.warns(meshcvt.FormatWarning, match="illegal colour values") as caught:
        report = meshcvt.convert_file(tmp_path / "in.txt", tmp_path / "out.raw", colour=True)
    assert report.colour_warning and caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning without the colour option
        assert meshcvt.convert_bytes(TXT_INPUTS["colours_out_of_range"]) != b""
    for call in (meshcvt.convert_bytes, meshcvt.read_txt):
        with pytest.warns(meshcvt.FormatWarning, match="Input file contains no triangles"):
            call(b"a scene\n")


def test_warnings_are_the_programs_and_name_the_line(tmp_path: Path):
    txt = b"object 1\n" + b"1 2 3 4 5 6 7 8 9 0.5 0.5 0.5\n" * 3 + b"1 2 3 4 5 6 7 8 9 2 0 0\n"
    with pytest.warns(meshcvt.FormatWarning) as caught:
        report = meshcvt.convert_file(_put(tmp_path, "in.txt", txt), tmp_path / "out.raw",
                                      colour=True)
    assert [str(w.message) for w in caught] == [
        "WARNING: Input file contains one or more illegal colour values.\n"
        "Input file may not be in the correct format\n"
        "First colour out of range on line 5.\n"
        "1 line passed over, the first on line 1."]
    assert (report.skipped_lines, report.first_skipped_line,
            report.first_colour_warning_line) == (1, 1, 5)
    with pytest.warns(meshcvt.FormatWarning) as caught:
        meshcvt.read_txt(b"\n\nobject 1\nend\n")
    assert [str(w.message) for w in caught] == [
        "WARNING: Input file contains no triangles.\n"
        "Input file may not be in the correct format\n"
        "2 lines passed over, the first on line 3."]
    # A set's colour out of range is named by its triangle.
    coordinates = np.zeros((4, 9))
    colours = np.array([[0.5, 0.5, 0.5], [0, 0, 0], [0, 0, 3], [0, 0, 0]])
    with pytest.warns(meshcvt.FormatWarning, match="on line 3[.]$"):
        report = meshcvt.write_raw(io.BytesIO(), coordinates, colours)
    assert report.first_colour_warning_line == 3


def test_progress_at_a_bounded_rate_on_the_calling_thread_and_once_with_the_totals():
    import threading
    import time

    txt = b"1 2 3 4 5 6 7 8 9\n" * 20_000
    calls = []
    meshcvt.convert_bytes(txt, threads=4, progress=lambda lines, size: calls.append(
        (lines, size, threading.get_ident())))
    assert calls[-1][:2] == (20_000, len(txt))
    assert [c[:2] for c in calls] == sorted(c[:2] for c in calls)
    assert {c[2] for c in calls} == {threading.get_ident()}

    class Trickle(io.RawIOBase):
        """A slow source: 4 KiB at a time, a millisecond each."""

        def __init__(self, data: bytes) -> None:
            self.data = memoryview(data)

        def readable(self) -> bool:
            return True

        def readinto(self, buffer) -> int:
            time.sleep(0.001)
            count = min(len(buffer), 4096, len(self.data))
            buffer[:count] = self.data[:count]
            self.data = self.data[count:]
            return count

    calls.clear()
    started = time.monotonic()
    meshcvt.read_txt(Trickle(txt), progress=lambda lines, size: calls.append(size))
    elapsed = time.monotonic() - started
    assert len(calls) <= elapsed / 0.05 + 2  # 20 a second, and the totals
    assert calls[-1] == len(txt)


def test_version():
    assert meshcvt.__version__ == meshcvt.library_version()
    assert meshcvt.__version__.count(".") == 2
