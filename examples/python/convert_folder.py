#!/usr/bin/env python3
"""Converts every TXT file of a folder to RAW on a Dask distributed cluster.

Usage::

    python convert_folder.py FOLDER [--colour] [--threads N] [--workers N] [--no-progress]
    python convert_folder.py FOLDER --scheduler tcp://host:8786 [--colour]

Every entry of FOLDER whose name ends in ``.txt``, in any case (``.TXT``,
``.Txt``), is converted; subfolders are not searched. Each file goes to
the same folder under the same name with its final ``.txt`` replaced by
``.raw``: ``a.b.c.txt`` gives ``a.b.c.raw`` (the meshcvt program, naming an
output itself, would cut at the first point and give ``a.raw``). Inputs
whose outputs would be the same file (``a.txt`` and ``a.TXT``) are not
converted and are listed as failed, and so are FIFOs, devices and
sockets named like models (directly or through a link): they are not
opened, as opening a FIFO waits for a writer; one put in a model's place
during the run is opened without waiting, and not read.

Without ``--scheduler`` a ``distributed.LocalCluster`` of ``--workers``
worker processes, one thread each, is started for the run. With it, the
cluster at that address is used: its workers must see FOLDER under the
same absolute path and have the ``meshcvt`` module installed.

One task converts one file, on ``--threads`` threads (1 by default: the
cluster runs files side by side). A progress bar shows the tasks done; at
the end the files that failed are listed with the exception that stopped
them, and the files converted with a warning (colours out of range with
``--colour``, no triangles at all) with it.

Ctrl-C stops the run: the conversions under way stop and remove their
outputs, the cluster (a LocalCluster's worker processes with it) is shut
down, waiting 10 seconds at the most for the client and as long for the
cluster, and the script exits with status 130. The LocalCluster's workers
leave Ctrl-C to the script, as a terminal sends it to them too.

Exit status: 0 when every file was converted (warnings or not), 1 when any
failed or the cluster could not be reached, 2 for a usage error, 130 when
interrupted.

The script needs folder_jobs.py (which files of FOLDER are converted) and
convert_task.py (the task that converts one) beside it. The workers of a
cluster at ``--scheduler`` need neither: the task is sent to them by value.
"""

# distributed has no type hints for Client, LocalCluster and the like,
# cloudpickle none at all.
# mypy: allow-untyped-calls

from __future__ import annotations

import argparse
import asyncio
import logging
import os
import signal
import sys
import threading
import time
from contextlib import ExitStack, contextmanager
from types import FrameType
from typing import Callable, Iterator, Optional, Sequence

# The LocalCluster's worker processes, started by multiprocessing, import
# this file as __mp_main__ first thing: they ignore SIGINT from then on. A
# terminal sends Ctrl-C to the whole process group, and a worker stopping
# on it by itself would cut its conversion off midway (a half-written RAW
# file), or, still starting, leave the cluster waiting for it for ever; the
# script alone takes Ctrl-C, and closes the cluster.
if __name__ == "__mp_main__":
    signal.signal(signal.SIGINT, signal.SIG_IGN)

# Imported after the lines above, so that the time a worker takes Ctrl-C is short.
import cloudpickle  # type: ignore[import]  # noqa: E402
from distributed import Client, Future, LocalCluster, wait  # noqa: E402
from distributed.diagnostics.progress import format_time  # noqa: E402

import convert_task  # noqa: E402
from convert_task import Outcome, convert_one  # noqa: E402
from folder_jobs import (  # noqa: E402
    Failure, Job, find_jobs, shown, split_clashes, split_irregular)

# The task goes to the workers by value, as a function of __main__ would,
# and not by reference to a module that a remote worker may not have.
cloudpickle.register_pickle_by_value(convert_task)

MAX_THREADS = 8
CLOSE_TIMEOUT = 10  # seconds for the client to close, and again for the cluster
INTERRUPTED = 130  # the exit status of a command stopped by SIGINT, as shells give it
BAR_WIDTH = 40  # the progress bar's, in characters, as distributed's
BAR_INTERVAL = 0.1  # seconds between two drawings of the progress bar


def thread_count(text: str) -> int:
    """Parses ``--threads``: 0 (one a processor) to 8."""
    value = int(text)
    if not 0 <= value <= MAX_THREADS:
        raise argparse.ArgumentTypeError(f"must be 0 to {MAX_THREADS}, not {value}")
    return value


def worker_count(text: str) -> int:
    """Parses ``--workers``: at least 1."""
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    """The command line, checked; exits with status 2 on a usage error."""
    parser = argparse.ArgumentParser(
        description="Convert every TXT triangle file of FOLDER (names ending in .txt, in any "
                    "case; subfolders are not searched) to RAW on a Dask distributed cluster, "
                    "one task a file. Each output is written beside its input, the final .txt "
                    "of the name replaced by .raw (a.b.c.txt gives a.b.c.raw).",
        epilog="Exit status: 0 when every file was converted, 1 when any failed, 2 for a "
               "usage error.")
    parser.add_argument("folder", metavar="FOLDER", help="the folder of TXT files")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="use the cluster whose scheduler is at ADDRESS (tcp://host:8786); "
                             "its workers must see FOLDER at the same absolute path. Default: "
                             "start a LocalCluster for the run")
    parser.add_argument("--workers", metavar="N", type=worker_count,
                        help="worker processes of the LocalCluster, one thread each "
                             f"(default: the processors, here {os.cpu_count() or 1})")
    parser.add_argument("-c", "--colour", action="store_true",
                        help="write each line's colour first, as the program's -c does")
    parser.add_argument("--threads", metavar="N", type=thread_count, default=1,
                        help=f"threads per conversion, 0 (one a processor) to {MAX_THREADS} "
                             "(default: 1, as the cluster runs files side by side)")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction,
                        default=sys.stdout.isatty(),
                        help="show a progress bar (default: when standard output is a "
                             "terminal)")
    args = parser.parse_args(argv)
    if args.scheduler is not None and args.workers is not None:
        parser.error("--workers is for the LocalCluster; leave it out with --scheduler")
    if not os.path.isdir(args.folder):
        parser.error(f"not a folder: {shown(args.folder)}")
    return args


@contextmanager
def interrupts_held() -> Iterator[None]:
    """Holds a Ctrl-C (SIGINT) back until the block ends, and raises it
    then as ``KeyboardInterrupt``: a cluster's shut-down cut off midway
    could leave worker processes behind. SIGINT that is ignored (as a shell
    leaves it for a command it starts in the background) stays so."""
    previous = signal.getsignal(signal.SIGINT)
    if previous == signal.SIG_IGN or threading.current_thread() is not threading.main_thread():
        yield
        return
    held: list[int] = []

    def hold(number: int, frame: Optional[FrameType]) -> None:
        held.append(number)

    signal.signal(signal.SIGINT, hold)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.SIG_DFL if previous is None else previous)
    if held:
        raise KeyboardInterrupt


def close_within(close: Callable[..., object], what: str) -> None:
    """Calls ``close(timeout=CLOSE_TIMEOUT)``, Ctrl-C held back, and gives
    up (saying so) when it times out: the worker processes still running
    then are ended by ``multiprocessing`` when the script exits."""
    with interrupts_held():
        try:
            close(timeout=CLOSE_TIMEOUT)
        except (TimeoutError, asyncio.TimeoutError):
            print(f"convert_folder.py: the {what} did not close within {CLOSE_TIMEOUT} s",
                  file=sys.stderr)


def start_local_cluster(workers: int, stack: ExitStack) -> LocalCluster:
    """A LocalCluster of ``workers`` worker processes; ``stack`` closes it.

    It starts on a thread of its own, so that a Ctrl-C meanwhile, raised
    on the main thread, does not cut the start off midway, which would
    leave the workers started with no cluster to close them: the main
    thread then gives the start CLOSE_TIMEOUT seconds to end, and the
    cluster is closed."""
    started: list[LocalCluster] = []
    failed: list[BaseException] = []

    def start() -> None:
        try:
            started.append(LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True,
                dashboard_address=":0", silence_logs=logging.ERROR))
        except BaseException as error:  # raised again on the main thread
            failed.append(error)

    starter = threading.Thread(target=start, name="start the LocalCluster", daemon=True)
    starter.start()
    try:
        starter.join()
    except KeyboardInterrupt:
        with interrupts_held():
            starter.join(CLOSE_TIMEOUT)
        raise
    finally:
        for cluster in started:
            stack.callback(close_within, cluster.close, "cluster")
    if failed:
        raise failed[0]
    return started[0]


def connect(args: argparse.Namespace, stack: ExitStack) -> Client:
    """A client of the cluster at ``--scheduler``, or of a LocalCluster
    started for the run; ``stack`` closes both, each with a bounded wait.
    Closing the client releases its tasks, so that those under way stop
    (``stop_when_unwanted``); closing the LocalCluster ends its workers."""
    if args.scheduler is None:
        client = Client(start_local_cluster(args.workers or os.cpu_count() or 1, stack))
    else:
        client = Client(args.scheduler, timeout="10s")
    stack.callback(close_within, client.close, "client")
    return client


def run_jobs(client: Client, jobs: Sequence[Job], colour: bool, threads: int,
             show_progress: bool) -> list[Outcome]:
    """Submits one task a job and waits for them all, in job order. A task
    that the cluster itself failed (a worker lost, say) gets the outcome of
    the exception it failed with."""
    futures = [client.submit(convert_one, job.name, job.txt_path, job.raw_path, colour, threads,
                             pure=False)
               for job in jobs]
    if show_progress:
        show_progress_until_done(futures)
    wait(futures)
    return [collect(future, job) for future, job in zip(futures, jobs)]


def show_progress_until_done(futures: Sequence[Future]) -> None:
    """Draws the share of the futures done as distributed's text progress
    bar draws it, until all are. It is drawn here from their states rather
    than by ``distributed.progress``, whose bar, cut off by Ctrl-C, is left
    pending on the event loop, and its feed on the scheduler cancelled with
    an error logged, when the cluster closes."""
    start = time.monotonic()
    while True:
        done = sum(future.done() for future in futures)
        fraction = done / len(futures) if futures else 1.0
        bar = "#" * int(BAR_WIDTH * fraction)
        elapsed = format_time(time.monotonic() - start)
        sys.stdout.write(f"\r[{bar:<{BAR_WIDTH}}] | {int(100 * fraction)}% Completed | {elapsed}")
        sys.stdout.flush()
        if done == len(futures):
            break
        time.sleep(BAR_INTERVAL)
    # As distributed's: the bar erased on a terminal; its line ended in a log.
    sys.stdout.write("\33[2K\r" if sys.stdout.isatty() else "\n")
    sys.stdout.flush()


def collect(future: Future, job: Job) -> Outcome:
    """The outcome a finished task returned, or one built from the error
    that the cluster reports for it."""
    if future.status == "finished":
        outcome: Outcome = future.result()  # what convert_one returned
        return outcome
    error = future.exception()
    return Outcome(name=job.name, error_type=type(error).__name__, error_message=str(error),
                   warnings=[])


def failures_of(outcomes: Sequence[Outcome]) -> list[Failure]:
    """The failures among the outcomes."""
    return [Failure(o["name"], o["error_type"], o["error_message"])
            for o in outcomes if o["error_type"]]


def print_table(title: str, header: Sequence[str], rows: Sequence[Sequence[str]]) -> None:
    """Prints ``rows`` under ``title`` as columns, the first ones padded."""
    print(title)
    widths = [max(len(row[i]) for row in [header, *rows]) for i in range(len(header) - 1)]
    for row in [header, *rows]:
        cells = [cell.ljust(width) for cell, width in zip(row, widths)] + [row[-1]]
        print("  " + "  ".join(cells).rstrip())


def report(failures: Sequence[Failure], outcomes: Sequence[Outcome], total: int) -> None:
    """Prints the failures (or that all converted) and the warnings."""
    warned = [(shown(o["name"]), "; ".join(o["warnings"])) for o in outcomes
              if o["warnings"] and not o["error_type"]]
    if warned:
        print_table(f"{len(warned)} converted with a warning:", ("FILE", "WARNING"), warned)
    if failures:
        rows = [(shown(f.name), f.error_type, f.message) for f in failures]
        print_table(f"{len(failures)} of {total} failed:", ("FILE", "ERROR", "MESSAGE"), rows)
    else:
        print(f"All {total} converted.")


def interrupted() -> int:
    """Says that the run was interrupted; returns the exit status for it."""
    print("convert_folder.py: interrupted", file=sys.stderr)
    return INTERRUPTED


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command; returns the exit status."""
    args = parse_arguments(argv)
    try:
        return convert_folder(args)
    except KeyboardInterrupt:
        if args.progress:
            print()  # end the progress bar's line
        return interrupted()


def convert_folder(args: argparse.Namespace) -> int:
    """Converts the folder as the arguments say; returns the exit status."""
    jobs, irregular = split_irregular(find_jobs(os.path.abspath(args.folder)))
    jobs, failures = split_clashes(jobs)
    failures += irregular
    total = len(jobs) + len(failures)
    if total == 0:
        print(f"No TXT files in {shown(args.folder)}.")
        return 0
    outcomes: list[Outcome] = []
    if jobs:
        with ExitStack() as stack:
            try:
                client = connect(args, stack)
            except OSError as error:  # TimeoutError too
                print(f"convert_folder.py: cannot reach the cluster: {error}", file=sys.stderr)
                return 1
            outcomes = run_jobs(client, jobs, args.colour, args.threads, args.progress)
    failures = sorted(failures + failures_of(outcomes))
    report(failures, outcomes, total)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:  # before the arguments were parsed
        sys.exit(interrupted())
