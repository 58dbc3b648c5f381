"""Ctrl-C during a conversion: a SIGINT sent to a Python process that is
converting cancels the conversion, removes the output it made, and raises
KeyboardInterrupt; and other Python threads run while it converts."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import meshcvt

pytestmark = pytest.mark.skipif(os.name != "posix", reason="signals and FIFOs are POSIX")

CHILD = """
import sys, numpy, meshcvt
call = sys.argv[1]
try:
    if call == "convert_file":
        meshcvt.convert_file("in.txt", "out.raw")
    elif call == "read_txt":
        meshcvt.read_txt("in.txt")
    elif call == "read_txt_waiting":
        meshcvt.read_txt("in.txt")  # a FIFO open for writing, and nothing written
    elif call.startswith("iter_txt"):  # waiting for a batch, or for input
        for batch in meshcvt.iter_txt("in.txt", batch=1000):
            pass
    elif call == "write_raw_through_a_link":
        meshcvt.write_raw("link.raw", numpy.zeros((4_000_000, 9), numpy.float32))
    else:
        meshcvt.write_raw("out.raw", numpy.zeros((4_000_000, 9), numpy.float32))
    print("completed")
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""

LINES = b"1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5\n" * 20_000


def _until(condition, seconds: float = 30) -> None:
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.001)


def _feed(fifo: Path, stop: threading.Event, lines: bytes) -> None:
    """Writes TXT lines into the FIFO until the reader goes."""
    try:
        with open(fifo, "wb") as pipe:
            while not stop.is_set():
                pipe.write(lines)
                if not lines:
                    time.sleep(0.01)
    except (BrokenPipeError, OSError):
        pass


@pytest.mark.parametrize("call", ["convert_file", "read_txt", "read_txt_waiting", "iter_txt",
                                  "iter_txt_waiting", "write_raw", "write_raw_through_a_link"])
def test_ctrl_c_cancels_removes_the_output_and_raises(call, tmp_path: Path):
    fifo = tmp_path / "in.txt"
    os.mkfifo(fifo)
    if call == "write_raw_through_a_link":  # to an older RAW file: a dangling one is refused
        (tmp_path / "out.raw").write_bytes(b"")
        os.symlink("out.raw", tmp_path / "link.raw")
    # As a terminal starts it: a shell that runs tests in the background
    # may have left SIGINT ignored, and Python then leaves it so.
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], cwd=tmp_path,
                             stdout=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    stop = threading.Event()
    feeder = threading.Thread(target=_feed,
                              args=(fifo, stop, b"" if call.endswith("waiting") else LINES))
    writes = call.startswith("write_raw")
    if not writes:
        feeder.start()
    try:
        output = tmp_path / "out.raw"
        if call.startswith(("read_txt", "iter_txt")):
            time.sleep(0.3)  # reading, or waiting for input, with no output to watch
        else:
            _until(lambda: output.exists() and output.stat().st_size > 0)
        child.send_signal(signal.SIGINT)
        stdout, _ = child.communicate(timeout=60)
    finally:
        child.kill()
        stop.set()
        if not writes:
            # Lets a feeder that is still opening the FIFO go on.
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
            feeder.join()
    assert stdout == "KeyboardInterrupt\n"
    assert child.returncode == 0
    left = ["in.txt", "link.raw"] if call.endswith("link") else ["in.txt"]
    assert sorted(p.name for p in tmp_path.iterdir()) == left  # a link kept, its file removed


def test_other_python_threads_run_while_it_converts():
    txt = b"1 2 3 4 5 6 7 8 9\n" * 1_000_000
    counted = 0
    running = threading.Event()
    finished = threading.Event()

    def count() -> None:
        nonlocal counted
        running.set()
        while not finished.is_set():
            counted += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    start = counted
    meshcvt.read_txt(txt, threads=1)
    during = counted - start
    finished.set()
    counter.join()
    # Holding the GIL for the whole call would let the counter run only at
    # the call's start and end; released, it counts all along.
    assert during > 10_000


def test_conversions_at_once_on_many_threads_each_give_their_own_bytes():
    inputs = [f"{i} 2 3 4 5 6 7 8 9 0.5 0.5 0.5\n".encode() * (5_000 + i) for i in range(8)]
    expected = [meshcvt.convert_bytes(txt, colour=True, threads=1) for txt in inputs]
    results: dict[int, bytes] = {}

    def convert(i: int) -> None:
        for _ in range(5):
            results[i] = meshcvt.convert_bytes(inputs[i], colour=True, threads=2)
            triangles = meshcvt.read_txt(inputs[i], threads=2)
            assert np.all(triangles.coordinates[:, 0, 0] == i)

    threads = [threading.Thread(target=convert, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [results[i] for i in range(8)] == expected
