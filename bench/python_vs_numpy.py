#!/usr/bin/env python3
"""Times the meshcvt module against numpy's own text reader and writer.

Reading: ``meshcvt.read_txt(path)`` against
``numpy.loadtxt(path, dtype=numpy.float32)``. Writing:
``meshcvt.write_raw(path, coordinates)`` against
``numpy.savetxt(path, coordinates.reshape(-1, 9), fmt="%f")``, on the same
coordinates (those that ``read_txt`` returns). Each measure runs in a
subprocess of its own (``bench/python_children.py``), so that its peak
memory (``ru_maxrss``) is its own,
and the rounds interleave the programs (the order of each pair swaps from
one round to the next), so that a drift in the speed of a shared machine
falls on both. A child that only imports numpy and meshcvt gives the
baseline of memory that the others are measured above.

``numpy.loadtxt`` needs the same number of columns on every line, and a
modeller's file mixes lines of nine and of twelve numbers with lines of
text. Unless every line of FILE holds nine numbers, the comparison runs on
a copy made in the work directory: each line of nine or twelve numbers,
cut to its first nine, as written, with CR LF line ends. Before the
rounds, the script checks that ``read_txt`` reads from the copy the
coordinates that it reads from FILE; after them, it counts the values on
which ``read_txt`` and ``loadtxt`` differ (``loadtxt`` rounds through
double, so a few may differ by a double rounding) and whether the two
written files hold the same lines (``write_raw`` ends its lines with
CR LF, ``savetxt`` with LF: the comparison ignores that).

Usage:

    python bench/python_vs_numpy.py FILE [--repeats N] [--threads T]
                                         [--workdir DIR] [--keep]

    FILE         a TXT triangle file, for example the 100 MB model file:
                 generate_txt model 100 > model.txt
    --repeats    rounds of measures (default 3); the table gives medians
    --threads    the ``threads`` argument of read_txt (default 0: one a
                 processor, up to 8)
    --workdir    where the copy and the written files go (default a new
                 directory in /dev/shm if it exists, else in /tmp)
    --keep       keep the work directory

The times are of the call alone, in the child, after its imports: wall
seconds, and CPU seconds of all its threads.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

# The parent imports neither numpy nor meshcvt and never holds the arrays:
# a child started by vfork is charged the parent's peak memory in its
# ru_maxrss, so the parent stays well below the smallest child.

COLUMNS = 9
Measure = Dict[str, Any]
CHILDREN = Path(__file__).resolve().with_name("python_children.py")


def run_child(name: str, *args: str) -> Measure:
    """Runs the child ``name`` in a new interpreter and returns its measure."""
    command = [sys.executable, str(CHILDREN), name, *args]
    result = subprocess.run(command, stdout=subprocess.PIPE, check=True)
    return json.loads(result.stdout.decode().splitlines()[-1])


# ---- The file that both readers can read ----

def _is_number(token: bytes) -> bool:
    try:
        float(token)
    except ValueError:
        return False
    return True


def _nine_numbers(line: bytes) -> Optional[List[bytes]]:
    """The first nine numbers of a line of nine or twelve, else None."""
    tokens = line.split()
    if len(tokens) in (COLUMNS, COLUMNS + 3) and all(map(_is_number, tokens)):
        return tokens[:COLUMNS]
    return None


def _has_nine_columns(path: Path) -> bool:
    """Whether every line of the file holds nine numbers."""
    with open(path, "rb") as file:
        return all(len(line.split()) == COLUMNS and _nine_numbers(line) for line in file)


def _write_nine_columns(source: Path, target: Path) -> int:
    """Writes the first nine numbers of each triangle line of ``source`` to
    ``target``, as written, with CR LF; returns the lines written."""
    written = 0
    with open(source, "rb") as lines, open(target, "wb") as output:
        for line in lines:
            numbers = _nine_numbers(line)
            if numbers is not None:
                output.write(b" ".join(numbers) + b"\r\n")
                written += 1
    return written


def comparison_file(path: Path, workdir: Path) -> Tuple[Path, Optional[int]]:
    """The file to compare on: ``path`` itself when every line holds nine
    numbers, else a copy of its triangle lines cut to nine numbers (and
    the lines written to it)."""
    if _has_nine_columns(path):
        return path, None
    copy = workdir / f"{path.stem}-nine-numbers.txt"
    return copy, _write_nine_columns(path, copy)


# ---- Rounds ----

@dataclass
class Operation:
    """One program measured: its child's name and arguments, and the
    measures of its rounds."""

    label: str
    child: str
    args: Tuple[str, ...]
    output: Optional[Path] = None
    measures: List[Measure] = field(default_factory=list)

    def run(self) -> None:
        """Measures once, in a new child, on a new output file."""
        if self.output is not None and self.output.exists():
            self.output.unlink()
        self.measures.append(run_child(self.child, *self.args))

    def values(self, key: str) -> List[float]:
        """The measure ``key`` of each round."""
        return [measure[key] for measure in self.measures]


def make_operations(txt: Path, npy: Path, workdir: Path,
                    threads: int) -> List[List[Operation]]:
    """The baseline, then the pairs (meshcvt, numpy) to compare."""
    raw_meshcvt, raw_numpy = workdir / "meshcvt.raw", workdir / "numpy.raw"
    return [
        [Operation("import numpy, meshcvt", "baseline", ())],
        [Operation("meshcvt.read_txt", "read_meshcvt", (str(txt), str(threads))),
         Operation("numpy.loadtxt", "read_numpy", (str(txt),))],
        [Operation("meshcvt.write_raw", "write_meshcvt", (str(npy), str(raw_meshcvt)),
                   raw_meshcvt),
         Operation("numpy.savetxt", "write_numpy", (str(npy), str(raw_numpy)), raw_numpy)],
    ]


def run_rounds(groups: List[List[Operation]], repeats: int) -> None:
    """Runs every operation once a round; each pair swaps its order from
    one round to the next."""
    for round_number in range(repeats):
        for group in groups:
            order = group if round_number % 2 == 0 else list(reversed(group))
            for operation in order:
                operation.run()
        print(f"  round {round_number + 1} of {repeats} done", file=sys.stderr)


def same_lines(first: Path, second: Path) -> Tuple[bool, Optional[int]]:
    """Whether two text files hold the same lines, whatever their line
    ends, and the number of the first line that differs."""
    with open(first, "rb") as one, open(second, "rb") as other:
        number = 0
        for number, (a, b) in enumerate(zip(_lines(one), _lines(other)), start=1):
            if a != b:
                return False, number
        rest = next(_lines(one), None), next(_lines(other), None)
    return (True, None) if rest == (None, None) else (False, number + 1)


def _lines(file: Any) -> Iterator[bytes]:
    return (line.rstrip(b"\r\n") for line in file)


# ---- Report ----

def _spread(values: Sequence[float], digits: int = 3) -> str:
    return f"{min(values):.{digits}f}-{max(values):.{digits}f}"


def _ratios(numpy_op: Operation, meshcvt_op: Operation, key: str) -> List[float]:
    """numpy / meshcvt, round by round."""
    return [n / m for n, m in zip(numpy_op.values(key), meshcvt_op.values(key))]


def _row(label: str, operation: Optional[Operation], ratio: str, peak: float,
         baseline: float) -> str:
    """One line of the table; no times when ``operation`` is None."""
    times = f"{'':>7} {'':>13} {'':>7}"
    if operation is not None:
        wall, cpu = operation.values("wall_s"), operation.values("cpu_s")
        times = (f"{statistics.median(wall):>7.3f} {_spread(wall):>13} "
                 f"{statistics.median(cpu):>7.3f}")
    return f"{label:<22} {times} {ratio:>24} {peak:>9.1f} {peak - baseline:>10.1f}"


def format_table(groups: List[List[Operation]]) -> List[str]:
    """The table of medians, spreads, ratios and peak memory."""
    baseline = statistics.median(groups[0][0].values("maxrss_mib"))
    header = (f"{'operation':<22} {'wall s':>7} {'min-max':>13} {'CPU s':>7} "
              f"{'numpy/meshcvt (rounds)':>24} {'peak MiB':>9} {'above base':>10}")
    rows = [header, "-" * len(header), _row(groups[0][0].label, None, "", baseline, baseline)]
    for meshcvt_op, numpy_op in groups[1:]:
        ratio = (statistics.median(numpy_op.values("wall_s"))
                 / statistics.median(meshcvt_op.values("wall_s")))
        ratios = _ratios(numpy_op, meshcvt_op, "wall_s")
        ratio_text = f"{ratio:.1f}x ({_spread(ratios, 1)})"
        for operation, text in ((meshcvt_op, ""), (numpy_op, ratio_text)):
            peak = statistics.median(operation.values("maxrss_mib"))
            rows.append(_row(operation.label, operation, text, peak, baseline))
    return rows


def memory_notes(groups: List[List[Operation]]) -> List[str]:
    """read_txt's peak memory against the arrays it returns, and any child
    whose ru_maxrss and VmHWM disagree."""
    baseline = statistics.median(groups[0][0].values("maxrss_mib"))
    reader, loader = groups[1]
    arrays = reader.measures[0]["array_mib"]
    above = statistics.median(reader.values("maxrss_mib")) - baseline
    notes = [f"read_txt returns {reader.measures[0]['triangles']} triangles in {arrays:.1f} MiB "
             f"of arrays (coordinates + colours + has_colour); its peak is {above:.1f} MiB above "
             f"the baseline: {above - arrays:.1f} MiB more than the arrays",
             f"loadtxt returns {loader.measures[0]['array_mib']:.1f} MiB; its peak is "
             f"{statistics.median(loader.values('maxrss_mib')) - baseline:.1f} MiB above the "
             f"baseline"]
    for operation in (op for group in groups for op in group):
        for measure in operation.measures:
            if abs(measure.get("hwm_mib", measure["maxrss_mib"]) - measure["maxrss_mib"]) > 1:
                notes.append(f"{operation.label}: ru_maxrss {measure['maxrss_mib']:.1f} MiB but "
                             f"VmHWM {measure['hwm_mib']:.1f} MiB")
                break
    return notes


# ---- Main ----

def parse_arguments(argv: List[str]) -> argparse.Namespace:
    """The command line's options."""
    parser = argparse.ArgumentParser(
        description="Times meshcvt.read_txt and write_raw against numpy.loadtxt and savetxt.")
    parser.add_argument("file", type=Path, help="a TXT triangle file")
    parser.add_argument("--repeats", type=int, default=3, help="rounds (default 3)")
    parser.add_argument("--threads", type=int, default=0,
                        help="threads of read_txt (default 0: one a processor)")
    parser.add_argument("--workdir", type=Path, help="where the work files go")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    arguments = parser.parse_args(argv)
    if arguments.repeats < 1:
        parser.error("--repeats must be 1 or more")
    return arguments


def make_workdir(chosen: Optional[Path]) -> Path:
    """A new work directory, in ``chosen`` or in /dev/shm or /tmp."""
    if chosen is not None:
        chosen.mkdir(parents=True, exist_ok=True)
        return Path(tempfile.mkdtemp(prefix="python-vs-numpy.", dir=chosen))
    shm = Path("/dev/shm")
    base = shm if shm.is_dir() and os.access(shm, os.W_OK) else None
    return Path(tempfile.mkdtemp(prefix="python-vs-numpy.", dir=base))


def prepare(path: Path, workdir: Path) -> Tuple[Path, Path, List[str]]:
    """The file to compare on, the .npy file of the coordinates that
    read_txt reads from it, and what was done to make them."""
    txt, copied = comparison_file(path, workdir)
    npy = workdir / "coordinates.npy"
    if copied is None:
        run_child("prepare", str(txt), str(npy))
        return txt, npy, [f"file: {path}, every line nine numbers: used as it is"]
    measure = run_child("prepare", str(txt), str(npy), str(path))
    notes = [f"file: {path} ({path.stat().st_size / 1e6:.1f} MB) mixes lines; compared on "
             f"{copied} lines of nine or twelve numbers cut to nine "
             f"({txt.stat().st_size / 1e6:.1f} MB, CR LF)",
             f"read_txt reads {measure['triangles']} triangles from the copy and "
             f"{measure['original_triangles']} from the file; coordinates that differ: "
             f"{measure.get('differing_from_original', 'shapes differ')}"]
    return txt, npy, notes


def check_notes(txt: Path, npy: Path, groups: List[List[Operation]]) -> List[str]:
    """How far loadtxt's values and savetxt's lines are from meshcvt's."""
    check = run_child("check", str(txt), str(npy))
    if "shapes" in check:
        values = f"loadtxt and read_txt give different shapes: {check['shapes']}"
    else:
        values = (f"loadtxt's values that differ from read_txt's: {check['differing']} of "
                  f"{check['values']} (at most {check['max_ulps']} units in the last place)")
    outputs = [operation.output for operation in groups[2]]
    same, line = same_lines(outputs[0], outputs[1])
    sizes = " and ".join(f"{output.stat().st_size / 1e6:.1f} MB" for output in outputs)
    lines = ("write_raw (CR LF) and savetxt (LF) wrote the same lines" if same else
             f"write_raw and savetxt first differ on line {line}")
    return [values, f"{lines} ({sizes})"]


def main(argv: List[str]) -> None:
    """Measures, then prints the table and the notes."""
    arguments = parse_arguments(argv)
    workdir = make_workdir(arguments.workdir)
    try:
        txt, npy, notes = prepare(arguments.file, workdir)
        groups = make_operations(txt, npy, workdir, arguments.threads)
        run_rounds(groups, arguments.repeats)
        notes += check_notes(txt, npy, groups)
        print(f"{arguments.repeats} rounds, interleaved; medians; Python "
              f"{sys.version.split()[0]}, {os.cpu_count()} processors, "
              f"read_txt threads={arguments.threads}")
        print("\n".join(format_table(groups)))
        print("\n".join(notes + memory_notes(groups)))
    finally:
        if arguments.keep:
            print(f"work files kept in {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
