"""Each number is rounded once, from its exact decimal value to the nearest
float32, ties to even: numbers that a reader going through a double rounds
twice, checked against an exact reference built from fractions."""

from __future__ import annotations

import warnings
from fractions import Fraction

import numpy as np
import pytest

import meshcvt


OVERFLOW = Fraction(2**128 - 2**103)  # halfway from the largest float32 to 2^128


def nearest_float32(text: str) -> np.float32:
    """The float32 nearest to the decimal ``text``, ties to the even one,
    found exactly: the candidates around the double nearest to it, compared
    as fractions; an infinity from halfway above the largest float32 on,
    and a zero keeps its sign."""
    negative = text.lstrip().startswith("-")
    exact = abs(Fraction(text))
    if exact >= OVERFLOW:
        magnitude = np.float32(np.inf)
    else:
        guess = np.float32(min(float(exact), float(np.finfo(np.float32).max)))
        with np.errstate(over="ignore"):
            candidates = [guess, np.nextafter(guess, np.float32(np.inf)),
                          np.nextafter(guess, np.float32(0))]

        def distance_then_odd(value: np.float32) -> tuple[Fraction, int]:
            return abs(Fraction(float(value)) - exact), int(value.view(np.uint32)) & 1

        magnitude = min((c for c in candidates if np.isfinite(c)), key=distance_then_odd)
    return np.float32(-magnitude if negative else magnitude)


def _decimal(value: Fraction, places: int = 160) -> str:
    """``value`` as a plain decimal, cut after ``places`` decimals: exact
    for the floats' midpoints, which need at most 150."""
    sign = "-" if value < 0 else ""
    value = abs(value)
    whole = value.numerator // value.denominator
    return f"{sign}{whole}.{int((value - whole) * 10**places):0{places}d}"


DOUBLE_ROUNDING = [
    "8388608.50000000000000001",  # 2^23 + 0.5 + a hair: 8388609, not 8388608
    "1.00000005960464477539062500001",  # 1 + 2^-24 + a hair: the float after 1
    "-16777217.0000000000000000001",   # 2^24 + 1 + a hair: 2^24 + 2
]


@pytest.mark.parametrize("text", DOUBLE_ROUNDING)
def test_numbers_that_a_double_rounds_twice(text):
    through_double = np.float32(float(text))
    exact = nearest_float32(text)
    assert through_double != exact  # the case is one that catches the fault
    triangles = meshcvt.read_txt(" ".join([text] * 9).encode())
    assert triangles.coordinates.flat[0] == exact


def test_many_midpoints_and_neighbours_round_to_the_exact_nearest():
    rng = np.random.default_rng(2026)
    bits = rng.integers(0x00800000, 0x7f000000, size=600, dtype=np.uint32)
    texts = []
    for value in bits.view(np.float32):
        high = np.nextafter(value, np.float32(np.inf))
        midpoint = (Fraction(float(value)) + Fraction(float(high))) / 2
        # The midpoint itself, and a hair on either side of it.
        for offset in (Fraction(0), Fraction(1, 10**155), -Fraction(1, 10**155)):
            texts.append(_decimal(midpoint + offset))
    texts += ["-0", "0.000000000000000000000000000000000000000000001", "1e39", "-1e-46",
              "340282356779733661637539395458142568447.9"]
    texts += ["0"] * (-len(texts) % 9)
    txt = "\n".join(" ".join(texts[i:i + 9]) for i in range(0, len(texts), 9)).encode()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        read = meshcvt.read_txt(txt).coordinates.reshape(-1)
    expected = np.array([nearest_float32(t) for t in texts], dtype=np.float32)
    assert read.view(np.uint32).tolist() == expected.view(np.uint32).tolist()
