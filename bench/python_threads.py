#!/usr/bin/env python3
"""Times the meshcvt module's calls beside another Python thread, Ctrl-C
in them, and the memory of two of them.

1. Each call alone and beside one busy pure-Python thread
   (``while not stop: x += 1``), in interleaved rounds (the pair's order
   swaps each round): medians and busy/alone, against a goal: at most 3x
   for paths and bytes, 5x for file objects and a progress function. The
   busy thread runs on the same two processors as the calls' threads.
2. Ctrl-C: each call started on the main thread, a SIGINT sent to the
   process by a timer thread 30 ms later, and the time from the signal to
   the KeyboardInterrupt caught (goal: within 0.1 s), on the model
   repeated until the shortest call lasts about 0.2 s (400 MB at most); a
   call that finished before the signal is not counted. Then the time a
   convert_bytes that its progress function cancels at half the input
   takes to return, against those.
3. Memory, each measure in a fresh process (bench/python_threads_children.py):
   the peak (``ru_maxrss``) above the resident memory just before the call;
   convert_bytes's over its result (goal at most 1.1x), and write_raw's of a
   float64 (N, 3, 3) array to a path over the array (goal well under 0.5x,
   which a float32 copy would take: met under 0.25x).

The script keeps itself to two processors (the first two it may run on),
as the machine may be shared: choose them with ``taskset -c 2,3``. It
prints the figures whatever they are, and fails only when a call fails.
Linux only (/proc/self, sched_setaffinity).

Usage:

    taskset -c 2,3 python bench/python_threads.py [FILE] [--size MB]
        [--repeats N] [--quick] [--threads T] [--workdir DIR] [--keep]

    FILE        a TXT triangle file (default: a model made in the work
                directory, the bytes of ``generate_txt model MB``)
    --size      the model's size in MB (default 26; 5 with --quick)
    --repeats   rounds of each measure (default 5; 1 with --quick)
    --quick     a small model and one round, for CI
    --threads   the calls' ``threads`` (default 0: one a processor, so 2)
    --workdir   where the work files go (default a new directory in
                /dev/shm if it exists, else in /tmp)
    --keep      keep the work directory
"""

from __future__ import annotations

import argparse
import contextlib
import io
import math
import os
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from functools import partial
from pathlib import Path
from typing import Any, Callable, List, Optional, Sequence

from python_threads_children import memory_lines, memory_measures, repeat_file, write_model, yes

PROCESSORS = 2
SIGNAL_DELAY = 0.03          # seconds from a call's start to its SIGINT
CTRL_C_CALL_LENGTH = 0.2     # the shortest call lasts about this long in the Ctrl-C rounds
CTRL_C_MODEL_BYTES = 400e6   # but the repeated model stays within this size
CTRL_C_GOAL = 0.1


# ---- The calls ----

@dataclass
class Inputs:
    """What the calls read and write: a TXT file, its bytes, its
    coordinates, an output path, and the calls' threads."""

    path: Path
    data: bytes
    coordinates: Any
    output: Path
    threads: int


@dataclass
class Kind:
    """A call measured: its label, its goal (busy/alone at most) and how
    it is made, given the inputs and a stack for the files it opens."""

    label: str
    goal: float
    make: Callable[[Inputs, contextlib.ExitStack], Callable[[], Any]]
    alone: List[float] = field(default_factory=list)
    busy: List[float] = field(default_factory=list)
    latencies: List[float] = field(default_factory=list)
    finished_first: int = 0
    ran_through: int = 0


def make_kinds(m: Any) -> List[Kind]:
    """The calls, in the order of the tables; each is made anew for each
    call, with the file objects that it reads or writes."""
    def none(lines: int, read: int) -> None:
        return None

    def opened(stack: contextlib.ExitStack, path: Path, mode: str) -> Any:
        return stack.enter_context(open(path, mode))

    return [
        Kind("read_txt(path)", 3, lambda i, s: partial(m.read_txt, i.path, threads=i.threads)),
        Kind("read_txt(bytes)", 3, lambda i, s: partial(m.read_txt, i.data, threads=i.threads)),
        Kind("convert_bytes(bytes)", 3,
             lambda i, s: partial(m.convert_bytes, i.data, threads=i.threads)),
        Kind("convert_file(path, path)", 3,
             lambda i, s: partial(m.convert_file, i.path, i.output, threads=i.threads)),
        Kind("read_txt(open(path, 'rb'))", 5,
             lambda i, s: partial(m.read_txt, opened(s, i.path, "rb"), threads=i.threads)),
        Kind("read_txt(io.BytesIO)", 5,
             lambda i, s: partial(m.read_txt, io.BytesIO(i.data), threads=i.threads)),
        Kind("write_raw(path, coords)", 3,
             lambda i, s: partial(m.write_raw, i.output, i.coordinates, threads=i.threads)),
        Kind("write_raw(io.BytesIO(), coords)", 5,
             lambda i, s: partial(m.write_raw, io.BytesIO(), i.coordinates, threads=i.threads)),
        Kind("write_raw(open(path, 'wb'), coords)", 5,
             lambda i, s: partial(m.write_raw, opened(s, i.output, "wb"), i.coordinates,
                                  threads=i.threads)),
        Kind("convert_bytes(bytes, progress=...)", 5,
             lambda i, s: partial(m.convert_bytes, i.data, threads=i.threads, progress=none)),
        Kind("read_txt(path, progress=...)", 5,
             lambda i, s: partial(m.read_txt, i.path, threads=i.threads, progress=none)),
    ]


class BusyThread(threading.Thread):
    """A pure-Python thread that loops until told to stop."""

    def __init__(self) -> None:
        super().__init__(daemon=True)
        self.stop = False
        self.running = threading.Event()

    def run(self) -> None:
        x = 0
        self.running.set()
        while not self.stop:
            x += 1


def time_call(kind: Kind, inputs: Inputs, busy: bool) -> float:
    """Seconds of one call, alone or beside a busy thread."""
    with contextlib.ExitStack() as stack:
        inputs.output.unlink(missing_ok=True)
        call = kind.make(inputs, stack)
        thread = BusyThread() if busy else None
        if thread is not None:
            thread.start()
            thread.running.wait()
        try:
            start = time.perf_counter()
            call()
            elapsed = time.perf_counter() - start
        finally:
            if thread is not None:
                thread.stop = True
                thread.join()
    return elapsed


def ctrl_c(kind: Kind, inputs: Inputs) -> None:
    """One call interrupted by a SIGINT from a timer thread; adds the time
    from the signal to the KeyboardInterrupt caught to the kind's."""
    go, sent = threading.Event(), []

    def interrupt() -> None:
        go.wait()
        time.sleep(SIGNAL_DELAY)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Thread(target=interrupt, daemon=True)
    returned: Optional[float] = None
    with contextlib.ExitStack() as stack:
        inputs.output.unlink(missing_ok=True)
        call = kind.make(inputs, stack)
        timer.start()
        try:
            go.set()
            call()
            returned = time.perf_counter()
            timer.join()
            time.sleep(5)  # the KeyboardInterrupt comes here
            raise RuntimeError("no KeyboardInterrupt within 5 s of the signal")
        except KeyboardInterrupt:
            caught = time.perf_counter()
    timer.join()
    if returned is not None and returned < sent[0]:
        kind.finished_first += 1
        return
    kind.ran_through += returned is not None
    kind.latencies.append(caught - sent[0])


def cancel_latency(meshcvt: Any, data: bytes, threads: int) -> float:
    """Seconds from a progress function's False, at half the input, to
    convert_bytes's Cancelled caught."""
    refused: List[float] = []

    def progress(lines: int, read: int) -> bool:
        if read * 2 < len(data):
            return True
        refused.append(time.perf_counter())
        return False

    try:
        meshcvt.convert_bytes(data, threads=threads, progress=progress)
    except meshcvt.Cancelled:
        return time.perf_counter() - refused[0]
    raise RuntimeError("convert_bytes was not cancelled")


# ---- Report ----

def speed_table(kinds: Sequence[Kind]) -> List[str]:
    """call, alone, beside a busy thread, ratio, goal, met."""
    header = (f"{'call':<38} {'alone (s)':>9} {'beside a busy thread (s)':>24} "
              f"{'ratio':>8} {'goal':>6} {'met?':>4}")
    rows = [header, "-" * len(header)]
    for kind in kinds:
        alone, busy = statistics.median(kind.alone), statistics.median(kind.busy)
        rows.append(f"{kind.label:<38} {alone:>9.3f} {busy:>24.3f} {busy / alone:>7.2f}x "
                    f"{'<= %dx' % kind.goal:>6} {yes(busy / alone <= kind.goal):>4}")
    return rows


def ctrl_c_table(kinds: Sequence[Kind], repeats: int) -> List[str]:
    """call, rounds counted, median and max from SIGINT to KeyboardInterrupt."""
    header = (f"{'call':<38} {'counted':>7} {'median (s)':>10} {'max (s)':>8} "
              f"{'goal':>8} {'met?':>4}  notes")
    rows = [header, "-" * len(header)]
    for kind in kinds:
        notes = []
        if kind.finished_first:
            notes.append(f"{kind.finished_first} finished before the signal (not counted)")
        if kind.ran_through:
            notes.append(f"{kind.ran_through} ran to their end after the signal")
        if kind.latencies:
            median, worst = statistics.median(kind.latencies), max(kind.latencies)
            figures = f"{median:>10.3f} {worst:>8.3f}"
            met = yes(worst <= CTRL_C_GOAL)
        else:
            figures, met = f"{'-':>10} {'-':>8}", "-"
        rows.append(f"{kind.label:<38} {f'{len(kind.latencies)}/{repeats}':>7} {figures} "
                    f"{'<= %.1f s' % CTRL_C_GOAL:>8} {met:>4}  {'; '.join(notes)}".rstrip())
    return rows


def cancel_line(cancels: List[float], kinds: Sequence[Kind]) -> str:
    """The cancelled convert_bytes against Ctrl-C in the calls."""
    others = [latency for kind in kinds for latency in kind.latencies]
    against = (f"Ctrl-C in the calls above: median {statistics.median(others):.3f} s, "
               f"max {max(others):.3f} s" if others else "no Ctrl-C counted")
    return (f"convert_bytes cancelled by its progress function at half the input returns "
            f"in median {statistics.median(cancels):.3f} s, max {max(cancels):.3f} s; {against}")


# ---- Main ----

def parse_arguments(argv: List[str]) -> argparse.Namespace:
    """The command line's options."""
    parser = argparse.ArgumentParser(
        description="Times meshcvt's calls beside a busy Python thread, Ctrl-C in them, "
                    "and their memory.")
    parser.add_argument("file", type=Path, nargs="?", help="a TXT triangle file")
    parser.add_argument("--size", type=float, help="the model's MB (default 26; 5 --quick)")
    parser.add_argument("--repeats", type=int, help="rounds (default 5; 1 with --quick)")
    parser.add_argument("--quick", action="store_true", help="a small model, one round")
    parser.add_argument("--threads", type=int, default=0, help="the calls' threads")
    parser.add_argument("--workdir", type=Path, help="where the work files go")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    arguments = parser.parse_args(argv)
    arguments.size = arguments.size or (5 if arguments.quick else 26)
    arguments.repeats = arguments.repeats or (1 if arguments.quick else 5)
    if arguments.repeats < 1 or arguments.size <= 0:
        parser.error("--repeats and --size must be positive")
    return arguments


def make_workdir(chosen: Optional[Path]) -> Path:
    """A new work directory, in ``chosen`` or in /dev/shm or /tmp."""
    base = chosen
    if base is None and os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        base = Path("/dev/shm")
    if base is not None:
        base.mkdir(parents=True, exist_ok=True)
    return Path(tempfile.mkdtemp(prefix="python-threads.", dir=base))


def speed_rounds(kinds: Sequence[Kind], inputs: Inputs, repeats: int) -> None:
    """Each call alone and beside a busy thread, the pair's order swapped
    from one round to the next."""
    for round_number in range(repeats):
        for kind in kinds:
            for busy in (False, True) if round_number % 2 == 0 else (True, False):
                (kind.busy if busy else kind.alone).append(time_call(kind, inputs, busy))
        print(f"  speed round {round_number + 1} of {repeats} done", file=sys.stderr)


def measure(arguments: argparse.Namespace, workdir: Path) -> None:
    """Makes the model, measures, prints."""
    model = arguments.file
    if model is None:
        model = workdir / "model.txt"
        write_model(model, arguments.size)
    repeats, threads = arguments.repeats, arguments.threads
    converted, written, triangles = memory_measures(model, workdir, repeats, threads)

    import numpy as np  # only now: the memory children are charged the parent's peak
    import meshcvt

    kinds = make_kinds(meshcvt)
    data = model.read_bytes()
    coordinates = meshcvt.read_txt(data, threads=threads).coordinates
    speed_rounds(kinds, Inputs(model, data, coordinates, workdir / "output.raw", threads),
                 repeats)

    shortest = min(statistics.median(kind.alone) for kind in kinds)
    times = max(1, min(math.ceil(CTRL_C_CALL_LENGTH / shortest),
                       int(CTRL_C_MODEL_BYTES // len(data))))
    large = workdir / "model-repeated.txt"
    repeat_file(model, large, times)
    size, data = len(data), large.read_bytes()
    inputs = Inputs(large, data, np.concatenate([coordinates] * times), workdir / "output.raw",
                    threads)
    signal.signal(signal.SIGINT, signal.default_int_handler)  # even if started ignoring it
    for _ in range(repeats):
        for kind in kinds:
            ctrl_c(kind, inputs)
    cancels = [cancel_latency(meshcvt, data, threads) for _ in range(repeats)]

    print(f"meshcvt {meshcvt.__version__}, Python {sys.version.split()[0]}, processors "
          f"{sorted(os.sched_getaffinity(0))}, threads={threads}, switch interval "
          f"{sys.getswitchinterval() * 1000:g} ms; {repeats} rounds, medians")
    print(f"model: {model} ({size / 1e6:.1f} MB, {len(coordinates)} triangles)")
    print("\neach call alone and beside one pure-Python thread (while not stop: x += 1) on "
          "the same processors; ratio: beside/alone\n")
    print("\n".join(speed_table(kinds)))
    print(f"\nCtrl-C: SIGINT {SIGNAL_DELAY * 1000:g} ms after the call's start, to the "
          f"KeyboardInterrupt caught; the model {times} times over ({len(data) / 1e6:.0f} MB)\n")
    print("\n".join(ctrl_c_table(kinds, repeats)))
    print(cancel_line(cancels, kinds))
    print(f"\nmemory, each in a fresh process (medians of {repeats}):")
    print("\n".join(memory_lines(converted, written, triangles)))


def main(argv: List[str]) -> None:
    """Keeps to two processors, measures, removes the work files."""
    arguments = parse_arguments(argv)
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) > PROCESSORS:
        os.sched_setaffinity(0, allowed[:PROCESSORS])
    workdir = make_workdir(arguments.workdir)
    try:
        measure(arguments, workdir)
    finally:
        if arguments.keep:
            print(f"work files kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
