"""libmeshcvt's calls for the meshcvt package; use meshcvt, not this.

A report is a dict of the library's report fields by name (status,
system_error, lines_read, bytes_read, raw_lines_written, colour_warning,
warnings, skipped_lines, first_skipped_line, first_colour_warning_line); a
source an int (a file descriptor), a bytes-like object or a binary file
object; a target an int or a binary file object.
"""

from typing import Any, Callable, Dict, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

RawReport = Dict[str, Union[int, bool]]
Progress = Optional[Callable[[int, int], object]]

VERSION: str
WARNING_COLOUR: int  # the bits of a report's warnings
WARNING_NO_TRIANGLES: int

def library_version() -> str: ...
def status_name(status: int) -> str: ...
def status_message(status: int) -> str: ...
def warning_message(warning: int) -> Optional[str]: ...
def strays_text(skipped_lines: int, first_skipped_line: int,
                first_colour_warning_line: int) -> str: ...
def convert_file(input: bytes, output: bytes, colour: bool, threads: int,
                 progress: Progress) -> RawReport: ...
def convert_source(source: Any, colour: bool, threads: int,
                   progress: Progress) -> Tuple[RawReport, Optional[bytes]]: ...
def convert_stream_file(source: Any, input: bytes, output: bytes, colour: bool, threads: int,
                        progress: Progress) -> RawReport: ...
def read_triangles(
    source: Any, threads: int, progress: Progress
) -> Tuple[RawReport, Any, Any, Any]: ...  # the arrays, or None when not completed

class BatchReading:
    def __init__(self, source: Any, batch: int, threads: int, progress: Progress) -> None: ...
    def next(self) -> Optional[Tuple[npt.NDArray[np.float32], npt.NDArray[np.float32],
                                     npt.NDArray[np.bool_]]]: ...
    def close(self) -> None: ...
    def finish(self) -> RawReport: ...
Values = Union[npt.NDArray[np.float32], npt.NDArray[np.float64]]

def write_triangles(coordinates: Values,
                    colours: Optional[Values],
                    has_colour: Optional[npt.NDArray[np.bool_]], target: Any,
                    threads: int) -> Tuple[RawReport, int]: ...
def write_triangles_file(coordinates: Values,
                         colours: Optional[Values],
                         has_colour: Optional[npt.NDArray[np.bool_]], output: bytes,
                         threads: int) -> RawReport: ...
