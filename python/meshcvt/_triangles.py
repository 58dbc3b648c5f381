"""Triangles read from TXT: three arrays side by side, one row a triangle,
kept as a sequence that indexes, slices and joins as numpy arrays do."""

from __future__ import annotations

from typing import Any, Iterable, List, NamedTuple, Optional, Union, overload

import numpy as np
import numpy.typing as npt

from ._reports import Report


class Triangle(NamedTuple):
    """One triangle: ``coordinates`` (3, 3), ``colour`` (3,) (0 when it has
    none) and ``has_colour``; equal to another holding the same bits."""

    coordinates: npt.NDArray[np.float32]
    colour: npt.NDArray[np.float32]
    has_colour: bool

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Triangle):
            return NotImplemented
        return (self.has_colour == other.has_colour
                and _same_bits(self.coordinates, other.coordinates)
                and _same_bits(self.colour, other.colour))

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal


class Triangles:
    r"""The triangles of a TXT file, in file order.

    ``coordinates``: float32, shape (N, 3, 3), triangle, corner, x y z.
    ``colours``: float32, shape (N, 3), red green blue, 0 where a line had
    none. ``has_colour``: bool, shape (N,), whether the line had a colour.
    ``report``: the ``Report`` of the reading that gave them, or None (for
    a batch of ``iter_txt``, a slice, a concatenation).

    It is a sequence of ``Triangle``: an index gives one, a slice, an array
    of indices or a boolean mask gives ``Triangles`` (views where numpy
    gives views). Two are equal when they hold the same values, bit for
    bit, so that they write the same RAW text.

    >>> import meshcvt
    >>> triangles = meshcvt.read_txt(b"0 0 0 1 0 0 0 1 0 1 0 0\n0 0 1 1 0 1 0 1 1\n")
    >>> len(triangles), triangles[0].has_colour, triangles[1:].coordinates.shape
    (2, True, (1, 3, 3))
    >>> meshcvt.Triangles.concatenate([triangles[:1], triangles[1:]]) == triangles
    True
    >>> triangles[triangles.has_colour]
    <meshcvt.Triangles: 1 triangles, 1 with a colour>
    """

    __slots__ = ("coordinates", "colours", "has_colour", "report")
    __hash__ = None  # type: ignore[assignment]  # equal by value, yet changeable

    def __init__(self, coordinates: npt.NDArray[np.float32], colours: npt.NDArray[np.float32],
                 has_colour: npt.NDArray[np.bool_], report: Optional[Report] = None) -> None:
        self.coordinates = coordinates
        self.colours = colours
        self.has_colour = has_colour
        self.report = report

    def __len__(self) -> int:
        return len(self.has_colour)

    @overload
    def __getitem__(self, index: Union[int, np.integer[Any]]) -> Triangle: ...

    @overload
    def __getitem__(self, index: Union[slice, List[int], List[bool],
                                       npt.NDArray[np.integer[Any]],
                                       npt.NDArray[np.bool_]]) -> Triangles: ...

    def __getitem__(self, index: Any) -> Union[Triangle, Triangles]:
        if isinstance(index, (bool, np.bool_)) or index is None or index is Ellipsis:
            raise IndexError(f"Triangles take an int, a slice, or a 1-d array of indices or "
                             f"flags, not {index!r}")
        if isinstance(index, (int, np.integer)):
            return Triangle(self.coordinates[index], self.colours[index],
                            bool(self.has_colour[index]))
        if isinstance(index, tuple):
            raise IndexError("Triangles take one index: of triangles, not of their values")
        if not isinstance(index, slice):
            index = np.asarray(index)
            if index.ndim != 1 or (index.dtype.kind not in "biu" and index.size > 0):
                raise IndexError(f"Triangles take a 1-d array of indices or flags, not one "
                                 f"of shape {index.shape} and dtype {index.dtype}")
            if index.size == 0:
                index = index.astype(np.intp)
        return Triangles(self.coordinates[index], self.colours[index], self.has_colour[index])

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Triangles):
            return NotImplemented
        return (len(self) == len(other)
                and np.array_equal(self.has_colour, other.has_colour)
                and _same_bits(self.coordinates, other.coordinates)
                and _same_bits(self.colours, other.colours))

    def __repr__(self) -> str:
        coloured = int(np.count_nonzero(self.has_colour))
        return f"<meshcvt.Triangles: {len(self)} triangles, {coloured} with a colour>"

    @staticmethod
    def concatenate(parts: Iterable[Triangles]) -> Triangles:
        """The triangles of ``parts`` in their order, as one, in arrays of
        its own."""
        parts = list(parts)
        for part in parts:
            if not isinstance(part, Triangles):
                raise TypeError(f"concatenate takes Triangles, not {type(part).__name__}")
        if not parts:
            return Triangles(np.zeros((0, 3, 3), np.float32), np.zeros((0, 3), np.float32),
                             np.zeros(0, np.bool_))
        return Triangles(np.concatenate([part.coordinates for part in parts]),
                         np.concatenate([part.colours for part in parts]),
                         np.concatenate([part.has_colour for part in parts]))


def _same_bits(first: npt.NDArray[np.float32], second: npt.NDArray[np.float32]) -> bool:
    """Whether two float32 arrays hold the same bits: NaN equals itself, and
    -0.0 is not 0.0 (they are written "-0.000000" and "0.000000")."""
    return bool(first.shape == second.shape and np.array_equal(
        np.ascontiguousarray(first, np.float32).view(np.uint32),
        np.ascontiguousarray(second, np.float32).view(np.uint32)))
