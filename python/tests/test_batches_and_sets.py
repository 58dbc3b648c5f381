"""Reading in batches, compressed inputs, Triangles as a sequence, and the
module as its documentation and its type hints describe it."""

from __future__ import annotations

import bz2
import doctest
import gzip
import io
import lzma
import os
import subprocess
import sys
import pickle
import signal
import threading
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import meshcvt
from conftest import TXT_INPUTS

COMPRESSORS = {".gz": gzip.compress, ".bz2": bz2.compress, ".xz": lzma.compress,
               ".GZ": gzip.compress}


def _quietly(call, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", meshcvt.FormatWarning)
        return call(*args, **kwargs)


def _warnings_of(call) -> list[str]:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    return [str(warning.message) for warning in caught]


@pytest.mark.parametrize("name", sorted(TXT_INPUTS))
def test_batches_join_up_to_what_read_txt_reads(name, tmp_path: Path):
    txt = TXT_INPUTS[name]
    (tmp_path / "in.txt").write_bytes(txt)
    whole = _quietly(meshcvt.read_txt, txt)
    for source in (txt, tmp_path / "in.txt", io.BytesIO(txt)):
        for batch in (1, 7, 1_000_000):
            if hasattr(source, "seek"):
                source.seek(0)
            parts = _quietly(lambda: list(meshcvt.iter_txt(source, batch=batch, threads=2)))
            assert all(len(part) == batch for part in parts[:-1])
            assert 0 < len(parts[-1]) <= batch if parts else len(whole) == 0
            assert meshcvt.Triangles.concatenate(parts) == whole
    assert (_warnings_of(lambda: list(meshcvt.iter_txt(txt)))
            == _warnings_of(lambda: meshcvt.read_txt(txt)))


def test_leaving_the_loop_stops_the_reading_and_closes_the_file(tmp_path: Path):
    (tmp_path / "in.txt").write_bytes(b"1 2 3 4 5 6 7 8 9\n" * 100_000)
    descriptors = len(os.listdir("/proc/self/fd"))
    threads = len(os.listdir("/proc/self/task"))
    for _ in range(20):
        for part in meshcvt.iter_txt(tmp_path / "in.txt", batch=10, threads=4):
            break
        with pytest.raises(ZeroDivisionError):
            for part in meshcvt.iter_txt(io.BytesIO(b"1 2 3 4 5 6 7 8 9\n" * 50), batch=10):
                1 / 0
    assert len(os.listdir("/proc/self/fd")) == descriptors
    assert len(os.listdir("/proc/self/task")) == threads

    class Failing(io.RawIOBase):
        def readable(self) -> bool:
            return True

        def readinto(self, buffer) -> int:
            raise ConnectionResetError("from readinto")

    with pytest.raises(ConnectionResetError, match="from readinto"):
        list(meshcvt.iter_txt(Failing()))
    told = []
    with pytest.raises(meshcvt.Cancelled) as cancelled:
        list(meshcvt.iter_txt(b"1 2 3 4 5 6 7 8 9\n" * 1_000_000, batch=1000,
                              progress=lambda lines, size: told.append(threading.get_ident())
                              or False))
    assert told == [threading.get_ident()]  # once, on the loop's thread
    assert 0 < cancelled.value.report.lines_read < 1_000_000
    for wrong, error in ((0, ValueError), (1.5, TypeError), (True, TypeError)):
        with pytest.raises(error, match="batch"):
            meshcvt.iter_txt(b"", batch=wrong)


BOUNDED = """
import resource, sys, meshcvt
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
count = 0
for part in meshcvt.iter_txt(sys.argv[1], batch=100_000):
    count += len(part)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(count, grown // 1024)
"""


def test_ten_million_lines_in_bounded_memory(tmp_path: Path):
    path = tmp_path / "big.txt"
    lines = b"0.5 1 2 3 4 5 6 7 8\n" * 100_000
    with open(path, "wb") as file:
        for _ in range(100):
            file.write(lines)
    done = subprocess.run([sys.executable, "-c", BOUNDED, str(path)], check=True,
                          capture_output=True, text=True)
    count, grown_mib = map(int, done.stdout.split())
    assert count == 10_000_000
    # read_txt would hold 10 million triangles, 467 MiB; a batch is 4.7 MiB.
    assert grown_mib < 64, grown_mib


SMALL_RESULTS = """
import meshcvt

def size() -> int:
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmSize"))

before = size()
kept = [meshcvt.read_txt(b"1 2 3 4 5 6 7 8 9 0 0 0\\n") for _ in range(2000)]
kept += list(meshcvt.iter_txt(b"1 2 3 4 5 6 7 8 9\\n" * 20_000, batch=10))
print((size() - before) // 1024)
"""


def test_small_results_take_the_memory_of_their_values():
    done = subprocess.run([sys.executable, "-c", SMALL_RESULTS], check=True,
                          capture_output=True, text=True)
    assert int(done.stdout) < 200  # MiB; a megabyte for each of their 12,000 arrays before


LEFT_ALIVE = """
import sys, meshcvt
source = sys.argv[1] if sys.argv[2] == "path" else open(sys.argv[1], "rb")
batches = meshcvt.iter_txt(source, batch=100_000)
print(len(next(batches)))
"""


def test_the_interpreter_ends_cleanly_with_a_reading_left_alive(tmp_path: Path):
    text = b"1 2 3 4 5 6 7 8 9\n" * 1_000_000
    (tmp_path / "big.txt").write_bytes(text)
    (tmp_path / "big.txt.gz").write_bytes(gzip.compress(text, compresslevel=1))
    for name, kind in (("big.txt.gz", "path"), ("big.txt", "file"), ("big.txt", "path")):
        for _ in range(5):
            done = subprocess.run([sys.executable, "-c", LEFT_ALIVE, str(tmp_path / name), kind],
                                  capture_output=True, text=True, timeout=60)
            assert (done.returncode, done.stdout, done.stderr) == (0, "100000\n", "")


def test_a_pipe_gives_its_batches_as_they_come_and_lets_go_at_once(tmp_path: Path):
    (tmp_path / "part.txt").write_bytes(b"1 2 3 4 5 6 7 8 9\n" * 250_000)
    writer = subprocess.Popen(["sh", "-c", "cat part.txt; sleep 30"], cwd=tmp_path,
                              stdout=subprocess.PIPE)
    try:
        started = time.monotonic()
        for batch in meshcvt.iter_txt(writer.stdout, batch=100_000):
            assert len(batch) == 100_000
            break
        assert time.monotonic() - started < 15  # not at the writer's end, 30 s on
    finally:
        writer.kill()
        writer.wait()


@pytest.mark.parametrize("extension", sorted(COMPRESSORS))
def test_compressed_paths_read_as_their_text(extension, tmp_path: Path, program_raw):
    txt = TXT_INPUTS["cube"] + TXT_INPUTS["colours_out_of_range"]
    packed = tmp_path / f"cube.txt{extension}"
    packed.write_bytes(COMPRESSORS[extension](txt))
    assert _quietly(meshcvt.read_txt, packed) == _quietly(meshcvt.read_txt, txt)
    assert (meshcvt.Triangles.concatenate(_quietly(lambda: list(meshcvt.iter_txt(packed))))
            == _quietly(meshcvt.read_txt, txt))
    report = _quietly(meshcvt.convert_file, packed, tmp_path / "cube.raw", colour=True)
    assert (tmp_path / "cube.raw").read_bytes() == program_raw(txt, True)
    assert report.bytes_read == len(txt)
    assert (_warnings_of(lambda: meshcvt.convert_file(packed, tmp_path / "cube.raw", colour=True))
            == _warnings_of(lambda: meshcvt.convert_bytes(txt, colour=True)))


def test_a_compressed_input_is_never_its_own_output(tmp_path: Path):
    packed = tmp_path / "model.gz"
    packed.write_bytes(gzip.compress(b"1 2 3 4 5 6 7 8 9\n"))
    os.link(packed, tmp_path / "other.raw")
    for output in (packed, tmp_path / "other.raw"):
        with pytest.raises(meshcvt.SameFileError):
            meshcvt.convert_file(packed, output)
    assert gzip.decompress(packed.read_bytes()) == b"1 2 3 4 5 6 7 8 9\n"
    (tmp_path / "broken.gz").write_bytes(b"not gzip at all\n")
    with pytest.raises(gzip.BadGzipFile):
        meshcvt.read_txt(tmp_path / "broken.gz")
    # Damaged: what the decompressor raises, and no output left half made.
    whole = gzip.compress(b"1 2 3 4 5 6 7 8 9\n" * 400_000)
    for damaged, error in ((whole[:len(whole) // 2], EOFError),
                           (whole[:5000] + bytes(5000) + whole[10_000:], Exception)):
        (tmp_path / "damaged.gz").write_bytes(damaged)
        with pytest.raises(error):
            meshcvt.convert_file(tmp_path / "damaged.gz", tmp_path / "out.raw")
        assert not (tmp_path / "out.raw").exists()
    with pytest.raises(FileNotFoundError) as missing:
        meshcvt.convert_file(tmp_path / "missing.gz", tmp_path / "out.raw")
    assert missing.value.filename == str(tmp_path / "missing.gz")
    assert not (tmp_path / "out.raw").exists()


INTERRUPTED = """
import meshcvt
try:
    meshcvt.convert_file("big.txt.gz", "big.raw")
    print("completed")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""


def test_ctrl_c_while_decompressing_removes_the_output(tmp_path: Path):
    (tmp_path / "big.txt.gz").write_bytes(
        gzip.compress(b"1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5\n" * 10_000_000))
    for _ in range(3):
        child = subprocess.Popen([sys.executable, "-c", INTERRUPTED], cwd=tmp_path,
                                 stdout=subprocess.PIPE, text=True,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        try:
            deadline = time.monotonic() + 60
            while not ((tmp_path / "big.raw").exists()
                       and (tmp_path / "big.raw").stat().st_size > 0):
                assert time.monotonic() < deadline and child.poll() is None
                time.sleep(0.001)
            child.send_signal(signal.SIGINT)
            stdout, _ = child.communicate(timeout=60)
        finally:
            child.kill()
        assert stdout == "KeyboardInterrupt\n"
        assert sorted(path.name for path in tmp_path.iterdir()) == ["big.txt.gz"]


def test_triangles_index_slice_compare_and_join():
    triangles = meshcvt.read_txt(b"0 0 0 1 0 0 0 1 0 1 0.5 0\n1 1 1 2 2 2 3 3 3\n"
                                 b"4 4 4 5 5 5 6 6 6 0 0 1\n")
    first = triangles[0]
    assert isinstance(first, meshcvt.Triangle) and first.has_colour is True
    assert first.colour.tolist() == [1, 0.5, 0] and first.coordinates.shape == (3, 3)
    assert triangles[-1].coordinates[2, 2] == 6
    part = triangles[1:]
    assert isinstance(part, meshcvt.Triangles) and len(part) == 2 and part.report is None
    assert np.shares_memory(part.coordinates, triangles.coordinates)  # a view, as numpy's
    assert len(triangles[triangles.has_colour]) == 2 and len(triangles[[2, 0]]) == 2
    assert meshcvt.Triangles.concatenate([triangles[:1], part]) == triangles
    assert triangles[::2] != triangles and triangles[:0] == meshcvt.Triangles.concatenate([])
    with pytest.raises(IndexError):
        triangles[3]
    with pytest.raises(IndexError, match="one index"):
        triangles[0, 1]
    with pytest.raises(TypeError, match="Triangles, not list"):
        meshcvt.Triangles.concatenate([triangles, [1, 2]])
    for wrong in (True, np.bool_(False), None, Ellipsis, np.array(0), np.zeros((1, 1), int),
                  np.array([0.5])):
        with pytest.raises(IndexError):
            triangles[wrong]
    assert triangles[0] == triangles[0] and triangles[1] != triangles[0]
    assert triangles[2] in triangles and len(triangles[np.array([], int)]) == 0
    # Equal when they would write the same bytes: NaN is NaN, -0 is not 0.
    nan = meshcvt.read_txt(b"+NAN 0 0 0 0 0 0 0 0\n")
    zero = meshcvt.read_txt(b"-0 0 0 0 0 0 0 0 0\n")
    assert nan == meshcvt.read_txt(b"+NAN 0 0 0 0 0 0 0 0\n")
    assert zero != meshcvt.read_txt(b"0 0 0 0 0 0 0 0 0\n")
    assert (meshcvt.convert_bytes(b"-0 0 0 0 0 0 0 0 0\n")
            != meshcvt.convert_bytes(b"0 0 0 0 0 0 0 0 0\n"))


def test_convert_bytes_gives_its_report_and_names_the_line_to_look_at():
    txt = b"a title\n1 2 3 4 5 6 7 8 9 0 0 0\n1 2 3 4 5 6 7 8 9 2 0 0\n"
    with pytest.warns(meshcvt.FormatWarning,
                      match="on line 3[.]\n1 line passed over, the first on line 1[.]$"):
        raw, report = meshcvt.convert_bytes(txt, colour=True, report=True)
    assert raw.count(b"\n") == 2
    assert (report.lines_read, report.raw_lines_written, report.skipped_lines,
            report.first_skipped_line, report.first_colour_warning_line) == (3, 2, 1, 1, 3)
    with pytest.warns(meshcvt.FormatWarning, match="2 lines passed over, the first on line 2"):
        meshcvt.convert_bytes(b"\n1 2 3\nwords\n")
    with pytest.raises(meshcvt.Cancelled) as cancelled:
        meshcvt.convert_bytes(txt, progress=lambda lines, size: False)
    again = pickle.loads(pickle.dumps(cancelled.value))  # as a process pool sends it back
    assert (str(again), again.report) == (str(cancelled.value), cancelled.value.report)
    with pytest.warns(meshcvt.FormatWarning) as caught:  # pointing at the loop, as read_txt does
        list(meshcvt.iter_txt(b"words\n"))
    assert caught[0].filename == __file__


def test_every_docstring_example_runs(tmp_path: Path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the examples write their files here
    import meshcvt._triangles

    attempted = 0
    for module in (meshcvt, meshcvt._triangles):
        failed, tried = doctest.testmod(module, report=True)
        assert failed == 0
        attempted += tried
    assert attempted >= 20


GOOD = """
import io
import numpy as np
import meshcvt

triangles: meshcvt.Triangles = meshcvt.read_txt("scene.txt")
one: meshcvt.Triangle = triangles[0]
part: meshcvt.Triangles = triangles[1:]
raw: bytes = meshcvt.convert_bytes(b"1 2 3 4 5 6 7 8 9\\n")
text, report = meshcvt.convert_bytes(bytearray(b""), report=True)
lines: int = report.lines_read
for batch in meshcvt.iter_txt(open("scene.txt", "rb"), batch=10):
    print(len(batch))
meshcvt.write_raw(io.BytesIO(), np.zeros((1, 9)), [[0, 0, 0]], threads=2)
meshcvt.write_raw(open("out.raw", "wb"), triangles.coordinates)
meshcvt.convert_file("scene.txt.gz", b"scene.raw", progress=lambda lines, size: None)
flag: bool = True
either = meshcvt.convert_bytes(b"", report=flag)
batches = meshcvt.iter_txt(b"", batch=np.int64(5), threads=np.int64(2),
                           progress=lambda lines, size: np.bool_(True))
batches.close()
single: meshcvt.Triangle = triangles[np.int64(0)]
masked: meshcvt.Triangles = triangles[triangles.has_colour]


class Source:
    def readinto(self, buffer: bytearray) -> int:
        return 0


meshcvt.read_txt(Source())
meshcvt.read_txt(np.frombuffer(b"1 2 3 4 5 6 7 8 9", np.uint8))
"""

BAD = """
import io
import numpy as np
import meshcvt

meshcvt.read_txt(42)
meshcvt.write_raw(42, np.zeros((1, 9)))
meshcvt.convert_bytes("text")
meshcvt.read_txt(io.StringIO("1 2 3 4 5 6 7 8 9"))
text: str = meshcvt.convert_bytes(b"", report=True)


class Sink:
    def write(self, data: memoryview) -> None:
        pass


meshcvt.write_raw(Sink(), np.zeros((1, 9)))
meshcvt.read_txt(b"")[(0, 1)]
"""


def test_type_hints_accept_good_use_and_reject_bad(tmp_path: Path):
    pytest.importorskip("mypy")
    (tmp_path / "good.py").write_text(GOOD)
    (tmp_path / "bad.py").write_text(BAD)
    run = [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
           "--cache-dir", str(tmp_path / "cache")]
    good = subprocess.run([*run, "good.py"], cwd=tmp_path, capture_output=True, text=True)
    assert good.returncode == 0, good.stdout
    bad = subprocess.run([*run, "bad.py"], cwd=tmp_path, capture_output=True, text=True)
    flagged = sorted({int(line.split(":")[1]) for line in bad.stdout.splitlines()
                      if line.startswith("bad.py:") and ": error:" in line})
    assert flagged == [6, 7, 8, 9, 10, 18, 19], bad.stdout
    own = subprocess.run([*run, "-p", "meshcvt"], cwd=tmp_path, capture_output=True, text=True)
    assert own.returncode == 0, own.stdout


def test_other_threads_run_while_a_batch_is_read():
    counted = 0
    finished = threading.Event()

    def count() -> None:
        nonlocal counted
        while not finished.is_set():
            counted += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        total = sum(len(part) for part in meshcvt.iter_txt(b"1 2 3 4 5 6 7 8 9\n" * 500_000,
                                                           batch=100_000, threads=1))
    finally:
        finished.set()
        counter.join()
    assert total == 500_000 and counted > 10_000
