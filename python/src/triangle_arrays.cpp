/*
 * Keeps triangles in three parallel memories, where the flags, at one byte a triangle, also serve
 * as the count that shapes all three numpy arrays.
 */
#include "triangle_arrays.h"

#include <pybind11/numpy.h>

namespace meshcvt::python {

namespace {

constexpr std::size_t coordinate_count = 9;
constexpr std::size_t colour_count = 3;

}  // namespace

bool append_triangles(TriangleArrays& arrays, const float* coordinates, const float* colours,
                      const unsigned char* has_colour, std::size_t count)
{
    const std::size_t flags_start = arrays.has_colour.size;
    // Flags go last, so running out of memory on coordinates or colours leaves the count as it
    // was; 2 triangles add 72, 24 and 2 bytes.
    const bool taken =
        append(arrays.coordinates, coordinates, count * coordinate_count * sizeof(float)) &&
        append(arrays.colours, colours, count * colour_count * sizeof(float)) &&
        append(arrays.has_colour, has_colour, count);
    if (taken) {
        // Taken after the append, which may have moved the memory.
        char* flags = arrays.has_colour.data + flags_start;
        for (std::size_t i = 0; i < count; ++i)
            flags[i] = flags[i] != 0;
    }
    return taken;
}

std::size_t triangle_count(const TriangleArrays& arrays) { return arrays.has_colour.size; }

py::tuple numpy_arrays(TriangleArrays& arrays)
{
    // Read first, since handing over the flags empties the memory it is counted from.
    const auto count = static_cast<py::ssize_t>(triangle_count(arrays));
    auto coordinates = array_over<float>(arrays.coordinates, {count, 3, 3});
    auto colours = array_over<float>(arrays.colours, {count, 3});
    auto has_colour = array_over<bool>(arrays.has_colour, {count});
    return py::make_tuple(coordinates, colours, has_colour);
}

// close_batches comes here for batches the loop never took.
void release(TriangleArrays& arrays)
{
    release(arrays.coordinates);
    release(arrays.colours);
    release(arrays.has_colour);
}

}  // namespace meshcvt::python
