"""Shared fixtures: the meshcvt program, whose bytes the module must give,
and the TXT inputs that exercise the file rules."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]


def _utf16(text: str, little_endian: bool) -> bytes:
    """Text as an editor saves "Unicode": a byte order mark, then UTF-16."""
    mark = b"\xff\xfe" if little_endian else b"\xfe\xff"
    return mark + text.encode("utf-16-le" if little_endian else "utf-16-be")


LINE = "1 2 3 4 5 6 7 8 9"
COLOURED = "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.5 0.25 1"

# TXT inputs by name: each one a rule of the file format that a reader of
# its own would be likely to get wrong.
TXT_INPUTS: dict[str, bytes] = {
    "cube": (REPOSITORY / "examples" / "cube.txt").read_bytes(),
    "utf8_mark_and_crlf": ("\ufeff" + LINE + "\r\n" + COLOURED + "\r\n").encode(),
    "utf16_little_endian": _utf16(LINE + "\r\n" + COLOURED + "\r\n", True),
    "utf16_big_endian": _utf16(COLOURED + "\n" + LINE + "\n", False),
    "carriage_return_inside_a_number": b"1\r2 3 4 5 6 7 8 9 10\n",
    "ctrl_z_ends_the_file": (LINE + "\n\x1a" + COLOURED + "\n").encode(),
    "no_line_feed_at_the_end": LINE.encode(),
    "long_lines": (" " * 300_000 + LINE + "\n" + "7 " * 40_000 + "\n" + COLOURED + "\n").encode(),
    "no_triangles": b"a scene\n1 2 3\n\n",
    "empty": b"",
    "colours_out_of_range": ("1 2 3 4 5 6 7 8 9 255 128 0\n" + COLOURED + "\n").encode(),
    "words_and_extremes": (
        "+INF -INF +NAN -NAN 1e39 -1e-50 -0 3.4028235e38 8388608.50000000000000001\n"
        "0.9999995 1e-7 -0.0000005 1. .5 -.25 +1 1e 9e+-5 1.5e3\n").encode(),
    "ten_and_eleven_numbers": b"1 2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8 9 10 11\n" + LINE.encode(),
}


def _find_program() -> Path | None:
    named = os.environ.get("MESHCVT_PROGRAM")
    if named:
        if not Path(named).is_file():
            raise RuntimeError(f"MESHCVT_PROGRAM names no file: {named}")
        return Path(named).resolve()
    built = REPOSITORY / "build" / "meshcvt"
    return built if built.is_file() else None


@pytest.fixture(scope="session")
def program() -> Path:
    """The meshcvt program (MESHCVT_PROGRAM, or the build folder's)."""
    found = _find_program()
    if found is None:
        pytest.skip("no meshcvt program: set MESHCVT_PROGRAM or build it")
    return found


@pytest.fixture(scope="session")
def program_raw(program: Path, tmp_path_factory: pytest.TempPathFactory):
    """The RAW bytes that the program writes for TXT bytes, with or
    without its colour option."""
    folder = tmp_path_factory.mktemp("program")
    made: dict[tuple[bytes, bool], bytes] = {}

    def convert(txt: bytes, colour: bool) -> bytes:
        if (txt, colour) not in made:
            (folder / "in.txt").write_bytes(txt)
            (folder / "out.raw").unlink(missing_ok=True)
            options = ["-c"] if colour else []
            subprocess.run([str(program), "in.txt", "out.raw", *options], cwd=folder,
                           check=True, stdout=subprocess.DEVNULL)
            made[(txt, colour)] = (folder / "out.raw").read_bytes()
        return made[(txt, colour)]

    return convert
