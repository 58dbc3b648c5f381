"""Arrays of any real dtype and shape the module names, and the file
objects that Python code hands over: buffered, raw, pipes, read-only."""

from __future__ import annotations

import io
import mmap
import os
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import meshcvt

CUBE = (Path(__file__).resolve().parents[2] / "examples" / "cube.txt").read_bytes()


def raw_of(coordinates, colours=None, **keywords) -> bytes:
    sink = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", meshcvt.FormatWarning)
        meshcvt.write_raw(sink, coordinates, colours, **keywords)
    return sink.getvalue()


def test_each_value_is_rounded_once_to_the_nearest_float32():
    # 16777217 is halfway between two float32s: ties to even, 16777216;
    # a double just above the midpoint rounds up.
    doubles = np.array([[16777217.0, 16777219.0, np.nextafter(16777217.0, np.inf),
                         0.1, -0.0, 1e39, -1e-50, 3.4028235677973366e38, -3.4028235e38]])
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # beyond the range is an infinity, as in TXT
        assert raw_of(doubles) == (
            b"16777216.000000 16777220.000000 16777218.000000 0.100000 -0.000000 +INF "
            b"-0.000000 +INF -340282346638528859811704183484516925440.000000\r\n")
    assert raw_of(doubles.astype(np.longdouble)) == raw_of(doubles)
    integers = np.arange(9, dtype=np.int64).reshape(1, 9) + 2**40 + 1
    assert raw_of(integers) == raw_of(integers.astype(np.float32))
    # float64 is rounded by the library, a block at a time, on its threads:
    # the same bytes as numpy's float32, for every kind of value, in sets
    # of many blocks.
    generator = np.random.default_rng(5)
    floats = generator.standard_normal((5_000, 9)).astype(np.float32).astype(np.float64)
    halfway = np.nextafter(floats.astype(np.float32), np.float32(np.inf)).astype(np.float64)
    doubles = np.concatenate([(floats + halfway) / 2, np.nextafter((floats + halfway) / 2, 0),
                              generator.standard_normal((5_000, 9)) * 1e30,
                              np.full((1, 9), np.nan), np.full((1, 9), -np.inf)])
    colours = generator.uniform(-0.5, 1.5, (len(doubles), 3))
    flags = generator.random(len(doubles)) < 0.5
    for threads in (1, 4):
        assert (raw_of(doubles, colours, has_colour=flags, threads=threads)
                == raw_of(doubles.astype(np.float32), colours.astype(np.float32),
                          has_colour=flags, threads=threads))


def test_shapes_layouts_and_selected_colours():
    triangles = meshcvt.read_txt(CUBE)
    flat = triangles.coordinates.reshape(-1, 9)
    assert raw_of(flat) == raw_of(triangles.coordinates)
    # Not contiguous, and in Fortran order: the same values, the same lines.
    wide = np.zeros((len(flat), 18), np.float64)
    wide[:, ::2] = flat
    assert raw_of(wide[:, ::2]) == raw_of(flat) == raw_of(np.asfortranarray(flat))
    everyone = raw_of(flat, triangles.colours)
    selected = raw_of(flat, triangles.colours, has_colour=triangles.has_colour)
    assert everyone.count(b"\r\n") == selected.count(b"\r\n") == len(flat)
    assert everyone.split(b"\r\n")[-2].startswith(b"0.000000 0.000000 0.000000 -1.500000")
    assert selected.split(b"\r\n")[-2].startswith(b"-1.500000")
    assert raw_of(np.zeros((0, 3, 3))) == b""


def test_wrong_shapes_and_dtypes_name_what_is_expected():
    good = np.zeros((2, 9))
    cases = [
        (lambda: raw_of(np.zeros((2, 3))), ValueError, r"\(N, 3, 3\) or \(N, 9\)"),
        (lambda: raw_of(np.zeros((2, 3, 4))), ValueError, r"\(N, 3, 3\) or \(N, 9\)"),
        (lambda: raw_of(np.zeros(9)), ValueError, r"\(N, 3, 3\) or \(N, 9\)"),
        (lambda: raw_of(good, np.zeros((3, 3))), ValueError, r"\(N, 3\) = \(2, 3\)"),
        (lambda: raw_of(good, np.zeros((2, 4))), ValueError, r"\(N, 3\) = \(2, 3\)"),
        (lambda: raw_of(good, np.zeros((2, 3)), has_colour=[True]), ValueError, r"\(2,\)"),
        (lambda: raw_of(good, has_colour=[True, False]), ValueError, "give colours"),
        (lambda: raw_of(good.astype(np.complex64)), TypeError, "real numbers"),
        (lambda: raw_of(good.astype(object)), TypeError, "real numbers"),
        (lambda: raw_of([["1"] * 9]), TypeError, "real numbers"),
        (lambda: raw_of(good.astype(bool)), TypeError, "real numbers"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind, match=message):
            call()


def test_non_finite_and_out_of_range_colours_are_written_and_warned():
    colours = np.array([[np.nan, 0.5, 0.5], [-np.inf, 0, 0], [1.0100001, 0, 0],
                        [1.01, -0.01, 0]], np.float64)
    sink = io.BytesIO()
    with pytest.warns(meshcvt.FormatWarning, match="illegal colour values"):
        report = meshcvt.write_raw(sink, np.zeros((4, 9)), colours)
    assert report.colour_warning and report.raw_lines_written == 4
    assert [line.split(b" ")[0] for line in sink.getvalue().splitlines()] == \
        [b"+NAN", b"-INF", b"1.010000", b"1.010000"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # 1.01 and -0.01 lie inside
        meshcvt.write_raw(io.BytesIO(), np.zeros((1, 9)), colours[3:])


class ReadOnly:
    """A file object with only read, as some stream wrappers are."""

    def __init__(self, data: bytes) -> None:
        self.data = io.BytesIO(data)

    def read(self, size: int) -> bytes:
        return self.data.read(min(size, 1000))


class Trickling(io.RawIOBase):
    """A raw file whose write takes at most 7 bytes at a time."""

    def __init__(self) -> None:
        self.taken = bytearray()

    def writable(self) -> bool:
        return True

    def write(self, data) -> int:
        self.taken += bytes(data[:7])
        return min(len(data), 7)


def test_file_objects_in_and_out(tmp_path: Path):
    expected = meshcvt.read_txt(CUBE).coordinates
    path = tmp_path / "cube.txt"
    path.write_bytes(b"header\n" + CUBE)
    with open(path, "rb") as buffered:
        buffered.readline()  # read from where the file stands
        assert np.array_equal(meshcvt.read_txt(buffered).coordinates, expected)
    with open(path, "rb", buffering=0) as raw:
        assert np.array_equal(meshcvt.read_txt(raw).coordinates, expected)
    assert np.array_equal(meshcvt.read_txt(ReadOnly(CUBE)).coordinates, expected)
    assert np.array_equal(meshcvt.read_txt(path).coordinates, expected)

    trickling = Trickling()
    meshcvt.write_raw(trickling, expected)
    assert bytes(trickling.taken) == raw_of(expected)
    with open(tmp_path / "out.raw", "wb") as opened:
        opened.write(b"first\r\n")
        meshcvt.write_raw(opened, expected)
    assert (tmp_path / "out.raw").read_bytes() == b"first\r\n" + raw_of(expected)


@pytest.mark.skipif(os.name != "posix", reason="os.pipe as a file object")
def test_pipes_both_ways():
    txt = CUBE * 3000  # more than a pipe holds
    read_end, write_end = os.pipe()

    def feed() -> None:
        with open(write_end, "wb") as pipe:
            pipe.write(txt)

    feeder = threading.Thread(target=feed)
    feeder.start()
    with open(read_end, "rb") as pipe:
        triangles = meshcvt.read_txt(pipe, threads=2)
    feeder.join()
    assert len(triangles) == 12 * 3000

    read_end, write_end = os.pipe()
    received = bytearray()

    def drain() -> None:
        with open(read_end, "rb") as pipe:
            received.extend(pipe.read())

    drainer = threading.Thread(target=drain)
    drainer.start()
    with open(write_end, "wb") as pipe:
        meshcvt.write_raw(pipe, triangles.coordinates)
    drainer.join()
    assert bytes(received) == raw_of(triangles.coordinates)


def test_what_a_file_object_keeps_stays_valid():
    kept = []

    class Keeping(io.RawIOBase):
        source = io.BytesIO(CUBE * 2000)

        def readable(self) -> bool:
            return True

        def readinto(self, buffer) -> int:
            kept.append(memoryview(buffer)[:])
            return self.source.readinto(buffer)

        def writable(self) -> bool:
            return True

        def write(self, data) -> int:
            kept.append(data[:])
            return len(data)

    keeping = Keeping()
    triangles = meshcvt.read_txt(keeping)
    meshcvt.write_raw(keeping, triangles.coordinates[:5000])
    assert sum(len(bytes(view)) for view in kept) > len(CUBE) * 2000  # readable, not freed
    assert bytes(kept[-1]).endswith(b"\r\n")


def test_file_objects_that_answer_oddly():
    class Odd(io.RawIOBase):
        def __init__(self, answer) -> None:
            self.answer = answer

        def readinto(self, buffer):
            return self.answer

        def write(self, data):
            return self.answer

    for answer, kind, message in [(None, ValueError, "blocks"), (-1, ValueError, "outside"),
                                  (2**80, ValueError, "outside"), (1.0, TypeError, "an int"),
                                  ("1", TypeError, "an int")]:
        with pytest.raises(kind, match=message):
            meshcvt.read_txt(Odd(answer))
        with pytest.raises(kind, match=message):
            meshcvt.write_raw(Odd(answer), np.zeros((1, 9)))


@pytest.mark.skipif(os.name != "posix", reason="symbolic links")
def test_write_raw_keeps_models_behind_links_and_arrays_of_its_target(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "model.txt").write_bytes(CUBE)
    os.symlink("model.txt", "to_model.raw")
    os.symlink("new.txt", "to_nothing.raw")
    os.symlink("ghost.raw", "to_ghost.raw")
    with pytest.raises(FileExistsError):
        meshcvt.write_raw("to_model.raw", np.zeros((1, 9)))
    for name in ("to_nothing.raw", "to_ghost.raw"):  # refused, as the program refuses them
        with pytest.raises(FileNotFoundError):
            meshcvt.write_raw(name, np.zeros((1, 9)))
    assert (tmp_path / "model.txt").read_bytes() == CUBE
    assert not (tmp_path / "new.txt").exists() and not (tmp_path / "ghost.raw").exists()

    np.ones((1000, 9), np.float32).tofile("mesh.bin")
    mapped = np.memmap("mesh.bin", np.float32, "r", shape=(1000, 9))
    with pytest.raises(meshcvt.SameFileError):
        meshcvt.write_raw("mesh.bin", mapped)
    assert (tmp_path / "mesh.bin").stat().st_size == 36_000
    meshcvt.write_raw("other.raw", mapped)
    assert (tmp_path / "other.raw").read_bytes() == raw_of(np.ones((1000, 9)))
    # The map of the file, however it is wrapped, and under another name.
    os.link("mesh.bin", "mesh.raw")
    with open("mesh.bin", "r+b") as file:
        raw_map = mmap.mmap(file.fileno(), 0)
    wrapped = np.frombuffer(memoryview(raw_map), np.float32).reshape(-1, 9)
    for array, name in ((wrapped, "mesh.bin"), (wrapped[500:], "mesh.raw"),
                        (mapped, "mesh.raw")):
        with pytest.raises(meshcvt.SameFileError):
            meshcvt.write_raw(name, array)
    assert (tmp_path / "mesh.bin").stat().st_size == 36_000
    # A map of a file that is gone writes anywhere else.
    np.ones((10, 9), np.float64).tofile("gone.bin")
    gone = np.memmap("gone.bin", np.float64, "r", shape=(10, 9))
    os.unlink("gone.bin")
    assert meshcvt.write_raw("other.raw", gone).raw_lines_written == 10


@pytest.mark.skipif(os.name != "posix", reason="symbolic links")
def test_write_raw_keeps_a_model_behind_a_link_swapped_while_it_runs(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch):
    """Another process in a shared folder swaps what the output's name leads
    to, between a harmless RAW file and a model, while write_raw runs again
    and again: the model never changes."""
    import threading

    monkeypatch.chdir(tmp_path)
    (tmp_path / "model.txt").write_bytes(CUBE)
    (tmp_path / "harmless.raw").write_bytes(b"")
    os.symlink("harmless.raw", "out.raw")
    stop = threading.Event()

    def swap() -> None:
        targets = ("model.txt", "harmless.raw")
        turn = 0
        while not stop.is_set():
            os.symlink(targets[turn % 2], "out.swapped")
            os.replace("out.swapped", "out.raw")
            turn += 1

    swapper = threading.Thread(target=swap)
    swapper.start()
    refused = written = 0
    try:
        for _ in range(2000):
            try:
                meshcvt.write_raw("out.raw", np.ones((200, 9)))
                written += 1
            except OSError:  # a model, or a file that changed as it was opened
                refused += 1
    finally:
        stop.set()
        swapper.join()
    assert (tmp_path / "model.txt").read_bytes() == CUBE
    assert refused > 0 and written > 0


def test_numpys_false_cancels_too():
    with pytest.raises(meshcvt.Cancelled):
        meshcvt.convert_bytes(CUBE, progress=lambda lines, size: np.bool_(False))
