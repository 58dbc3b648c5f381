#!/usr/bin/env python3
"""The children of ``bench/python_vs_numpy.py``: each runs one measure in
an interpreter of its own, so that its peak memory is its own, and prints it
as one JSON line.

Usage: python bench/python_children.py NAME [ARGUMENT ...]

Every child imports numpy and meshcvt first, as the baseline does; the
times are of the call alone, after the imports: wall seconds, and CPU
seconds of all the process's threads.
"""

from __future__ import annotations

import importlib
import json
import resource
import sys
import time
from typing import Any, Callable, Dict, List, Tuple

MIB = 1024 * 1024
COLUMNS = 9
Measure = Dict[str, Any]

def _peak_memory() -> Dict[str, float]:
    """This process's peak resident memory in MiB: ``ru_maxrss`` and, as a
    cross-check, the ``VmHWM`` of /proc/self/status."""
    measure = {"maxrss_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    measure["hwm_mib"] = int(line.split()[1]) / 1024
    except OSError:
        pass
    return measure


def _cpu_seconds() -> float:
    """CPU seconds used so far by all threads of this process."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def _timed(call: Callable[[], Any]) -> Tuple[Any, Measure]:
    """The result of ``call()``, and its wall and CPU seconds and the peak
    memory of the process just after it."""
    cpu, wall = _cpu_seconds(), time.perf_counter()
    result = call()
    measure: Measure = {"wall_s": time.perf_counter() - wall, "cpu_s": _cpu_seconds() - cpu}
    measure.update(_peak_memory())
    return result, measure


def _child_baseline(_: List[str]) -> Measure:
    """Nothing but the imports."""
    return _peak_memory()


def _child_read_meshcvt(args: List[str]) -> Measure:
    """``meshcvt.read_txt`` on the file ``args[0]``, ``args[1]`` threads."""
    import meshcvt
    triangles, measure = _timed(lambda: meshcvt.read_txt(args[0], threads=int(args[1])))
    arrays = (triangles.coordinates, triangles.colours, triangles.has_colour)
    measure["triangles"] = len(triangles)
    measure["array_mib"] = sum(array.nbytes for array in arrays) / MIB
    return measure


def _child_read_numpy(args: List[str]) -> Measure:
    """``numpy.loadtxt`` on the file ``args[0]``."""
    import numpy
    values, measure = _timed(lambda: numpy.loadtxt(args[0], dtype=numpy.float32))
    measure["triangles"] = len(values)
    measure["array_mib"] = values.nbytes / MIB
    return measure


def _child_write_meshcvt(args: List[str]) -> Measure:
    """``meshcvt.write_raw`` of the coordinates in the .npy file ``args[0]``
    to the file ``args[1]``."""
    import meshcvt
    import numpy
    coordinates = numpy.load(args[0])
    return _timed(lambda: meshcvt.write_raw(args[1], coordinates))[1]


def _child_write_numpy(args: List[str]) -> Measure:
    """``numpy.savetxt`` of the coordinates in the .npy file ``args[0]`` to
    the file ``args[1]``."""
    import numpy
    coordinates = numpy.load(args[0])
    return _timed(lambda: numpy.savetxt(args[1], coordinates.reshape(-1, COLUMNS), fmt="%f"))[1]


def _child_prepare(args: List[str]) -> Measure:
    """Saves what ``read_txt`` reads from the file ``args[0]`` as the .npy
    file ``args[1]``; with a third argument, the original file, counts the
    values on which the two files' coordinates differ."""
    import meshcvt
    import numpy
    coordinates = meshcvt.read_txt(args[0]).coordinates
    numpy.save(args[1], coordinates)
    measure: Measure = {"triangles": len(coordinates)}
    if len(args) > 2:
        original = meshcvt.read_txt(args[2]).coordinates
        measure["original_triangles"] = len(original)
        if original.shape == coordinates.shape:
            measure["differing_from_original"] = int(numpy.count_nonzero(
                original.view(numpy.uint32) != coordinates.view(numpy.uint32)))
    return measure


def _child_check(args: List[str]) -> Measure:
    """Counts the values on which ``loadtxt`` of the file ``args[0]``
    differs from the coordinates in the .npy file ``args[1]``, and the
    largest difference in units in the last place."""
    import numpy
    loaded = numpy.loadtxt(args[0], dtype=numpy.float32)
    coordinates = numpy.load(args[1]).reshape(-1, COLUMNS)
    if loaded.shape != coordinates.shape:
        return {"shapes": [list(loaded.shape), list(coordinates.shape)]}
    # Finite floats of one sign are ordered as their bits are: the
    # difference of the bits counts the floats between the two values.
    bits = [array.view(numpy.int32).astype(numpy.int64) for array in (loaded, coordinates)]
    ulps = numpy.abs(bits[0] - bits[1])
    return {"values": int(loaded.size), "differing": int(numpy.count_nonzero(ulps)),
            "max_ulps": int(ulps.max(initial=0))}


CHILDREN: Dict[str, Callable[[List[str]], Measure]] = {
    "baseline": _child_baseline,
    "read_meshcvt": _child_read_meshcvt,
    "read_numpy": _child_read_numpy,
    "write_meshcvt": _child_write_meshcvt,
    "write_numpy": _child_write_numpy,
    "prepare": _child_prepare,
    "check": _child_check,
}


def child_main(argv: List[str]) -> None:
    """Runs the child ``argv[0]`` with the arguments after it. Every child
    imports numpy and meshcvt first, as the baseline does."""
    for module in ("numpy", "meshcvt"):
        importlib.import_module(module)
    print(json.dumps(CHILDREN[argv[0]](argv[1:])))


if __name__ == "__main__":
    child_main(sys.argv[1:])
