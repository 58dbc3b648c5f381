#!/usr/bin/env python3
"""The model and the memory measures of ``bench/python_threads.py``.

``write_model`` writes the bytes of ``generate_txt model MB`` (the same
lines, drawn alike). Each memory measure runs in an interpreter of its own,
so that its peak memory is its own, and prints it as one JSON line:

    python bench/python_threads_children.py count FILE THREADS
    python bench/python_threads_children.py convert_bytes FILE THREADS
    python bench/python_threads_children.py write_raw N OUTPUT THREADS

``count`` gives the triangles that read_txt reads from FILE;
``convert_bytes`` converts FILE's bytes; ``write_raw`` writes a float64
(N, 3, 3) array to OUTPUT. They give the resident memory just before the
call ("before") and the peak then ("peak_before"), the peak after it
(``ru_maxrss``, "peak", and VmHWM, "hwm") and the size that the peak is
measured against ("result": the RAW text, or the array).
"""

from __future__ import annotations

import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
from pathlib import Path
from typing import Any, Callable, Dict, List, Tuple

MASK = (1 << 64) - 1
MIB = 1024 * 1024
CONVERT_BYTES_GOAL = 1.1
WRITE_RAW_GOAL = 0.25  # "well under 0.5x": a float32 copy of the array alone is 0.5x


# ---- The model: generate_txt's lines (bench/model_lines.h), byte for byte ----

def write_model(path: Path, megabytes: float, seed: int = 1) -> None:
    """Writes a modeller-like TXT file of about ``megabytes`` MB: nine
    coordinates within +-250 with six decimals, half the lines followed by
    a colour, CR LF, now and then a line of text or a blank line."""
    state = seed

    def draw() -> int:  # splitmix64, as the C++ generator draws
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = ((state ^ (state >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def number(lowest: int, highest: int) -> str:
        millionths = lowest + draw() % (highest - lowest + 1)
        sign = "-" if millionths < 0 else ""
        return "%s%d.%06d" % (sign, abs(millionths) // 1000000, abs(millionths) % 1000000)

    size, written, lines = int(megabytes * 1e6), 0, []
    with open(path, "wb") as output:
        while written < size:
            kind = draw() % 100
            if kind == 0:
                line = "object %d\r\n" % (draw() % 1000)
            elif kind == 1:
                line = "\r\n"
            else:
                numbers = [number(-250_000_000, 250_000_000) for _ in range(9)]
                if kind % 2 == 0:
                    numbers += [number(0, 1_000_000) for _ in range(3)]
                line = " ".join(numbers) + "\r\n"
            lines.append(line)
            written += len(line)
            if len(lines) == 4096:
                output.write("".join(lines).encode("ascii"))
                lines.clear()
        output.write("".join(lines).encode("ascii"))


def repeat_file(source: Path, target: Path, times: int) -> None:
    """Writes ``source`` ``times`` times over into ``target``."""
    with open(target, "wb") as output:
        for _ in range(times):
            with open(source, "rb") as part:
                shutil.copyfileobj(part, output, 1 << 20)


# ---- Memory, in fresh child processes ----

def _resident() -> int:
    """This process's resident memory now, in bytes."""
    with open("/proc/self/statm", encoding="ascii") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _peak() -> int:
    """This process's peak resident memory (ru_maxrss), in bytes."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def _hwm() -> int:
    """The peak as /proc/self/status gives it (VmHWM), a cross-check."""
    with open("/proc/self/status", encoding="ascii") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))


def _measure_call(call: Callable[[], Any]) -> Dict[str, Any]:
    """The call's peak memory above the resident memory before it."""
    before, peak_before = _resident(), _peak()
    result = call()
    return {"before": before, "peak_before": peak_before, "peak": _peak(), "hwm": _hwm(),
            "result": result}


def child(name: str, args: List[str]) -> None:
    """Runs one memory measure (or counts the model's triangles) and prints
    it as a JSON line."""
    import numpy as np
    import meshcvt
    threads = int(args[-1])
    if name == "count":  # for the parent, which reads no model before the measures
        measure = {"result": len(meshcvt.read_txt(args[0], threads=threads))}
    elif name == "convert_bytes":
        with open(args[0], "rb") as file:
            data = file.read()
        measure = _measure_call(lambda: len(meshcvt.convert_bytes(data, threads=threads)))
        measure["input"] = len(data)
    else:  # write_raw: a float64 array made in place, with no temporary copy
        array = np.empty((int(args[0]), 3, 3), dtype=np.float64)
        np.random.default_rng(1).random(out=array)
        array *= 500.0
        array -= 250.0
        measure = _measure_call(lambda: meshcvt.write_raw(args[1], array, threads=threads))
        measure["result"] = array.nbytes
    print(json.dumps(measure))


# ---- In the parent ----

def yes(met: bool) -> str:
    """A goal's "met?" column."""
    return "yes" if met else "NO"


def run_child(*args: str) -> Dict[str, Any]:
    """One memory measure in a new interpreter. The parent has not read the
    model nor imported numpy yet: a child is charged the parent's peak in
    its ru_maxrss, so the parent stays below it."""
    command = [sys.executable, str(Path(__file__).resolve()), *args]
    result = subprocess.run(command, stdout=subprocess.PIPE, check=True)
    return json.loads(result.stdout.decode().splitlines()[-1])


def memory_measures(model: Path, workdir: Path, repeats: int,
                    threads: int) -> Tuple[List[Dict[str, Any]], List[Dict[str, Any]], int]:
    """convert_bytes's and write_raw's measures, and the model's triangles."""
    triangles = run_child("count", str(model), str(threads))["result"]
    converted = [run_child("convert_bytes", str(model), str(threads)) for _ in range(repeats)]
    output = workdir / "memory.raw"
    written = [run_child("write_raw", str(triangles), str(output), str(threads))
               for _ in range(repeats)]
    output.unlink(missing_ok=True)
    return converted, written, triangles


def memory_lines(converted: List[Dict[str, Any]], written: List[Dict[str, Any]],
                 triangles: int) -> List[str]:
    """The memory measures, medians of the children's."""
    def extra(measures: List[Dict[str, Any]]) -> float:
        return statistics.median(m["peak"] - m["before"] for m in measures)

    def warnings(measures: List[Dict[str, Any]]) -> str:
        notes = []
        if any(abs(m["peak"] - m["hwm"]) > MIB for m in measures):
            notes.append("ru_maxrss and VmHWM differ by more than 1 MiB")
        if any(m["peak_before"] > m["before"] + MIB for m in measures):
            notes.append("the peak before the call was above the rss then")
        return f" [{'; '.join(notes)}]" if notes else ""

    result, size = converted[0]["result"], converted[0]["input"]
    convert_ratio = extra(converted) / result
    array = written[0]["result"]
    write_ratio = extra(written) / array
    return [
        f"convert_bytes(bytes): {size / MIB:.1f} MiB in, {result / MIB:.1f} MiB of RAW out; "
        f"peak {extra(converted) / MIB:.1f} MiB above the rss before the call (input in it): "
        f"{convert_ratio:.2f}x the result, {(extra(converted) - result) / MIB:.1f} MiB beyond it "
        f"(goal <= {CONVERT_BYTES_GOAL}x): "
        f"{yes(convert_ratio <= CONVERT_BYTES_GOAL)}{warnings(converted)}",
        f"write_raw(path, float64 array ({triangles}, 3, 3), {array / MIB:.1f} MiB): peak "
        f"{extra(written) / MIB:.1f} MiB above the rss before the call: {write_ratio:.2f}x the "
        f"array (goal well under 0.5x, no float32 copy: met under {WRITE_RAW_GOAL}x): "
        f"{yes(write_ratio < WRITE_RAW_GOAL)}{warnings(written)}",
    ]


if __name__ == "__main__":
    child(sys.argv[1], sys.argv[2:])
