// Triangles as they come from the library, gathered in memory of their own
// and handed to numpy as they are, without a copy.
#pragma once

#include "growing_memory.h"

#include <pybind11/pybind11.h>

#include <cstddef>

namespace py = pybind11;

namespace meshcvt::python {

struct TriangleArrays {
    GrowingMemory coordinates;  // 9 floats a triangle
    GrowingMemory colours;      // 3 floats a triangle
    GrowingMemory has_colour;   // a byte a triangle, 0 or 1 as numpy's bool
};

// Appends `count` triangles as meshcvt_triangles_fn gives them; false when
// there is no memory for them.
bool append_triangles(TriangleArrays& arrays, const float* coordinates, const float* colours,
                      const unsigned char* has_colour, std::size_t count);

// How many triangles the arrays hold.
std::size_t triangle_count(const TriangleArrays& arrays);

// The arrays as numpy arrays, (N, 3, 3), (N, 3) and (N,), which then own
// the memory; the arrays are left empty.
py::tuple numpy_arrays(TriangleArrays& arrays);

// Frees the memory, without numpy.
void release(TriangleArrays& arrays);

}  // namespace meshcvt::python
