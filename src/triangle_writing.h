// RAW text for a triangle set that a caller holds as values: the set cut
// into blocks of triangles, converted on the run's threads by the rule a
// TXT line of their values is converted by, and written in its order. A
// set of doubles is rounded to floats block by block, on those threads.
#pragma once

#include <cstddef>

#include <meshcvt/meshcvt.h>

#include "conversion.h"

namespace meshcvt::core {

// A triangle set as meshcvt_triangles gives it (see meshcvt.h), checked:
// its coordinates as floats or as doubles, its colours likewise or none.
struct TriangleSet {
    std::size_t count;
    const float* coordinates;         // or null, for double_coordinates
    const float* colours;             // or null
    const unsigned char* has_colour;  // or null: all have one when there are colours
    const double* double_coordinates;  // or null, for coordinates
    const double* double_colours;      // or null
};

// Writes the set to the run's open output, on the run's blocks and
// threads; the output stays open for finish_conversion. The report's
// status is completed, or cancelled by the progress function of `options`
// (whose fields must all be set); its lines_read counts the triangles
// taken, its raw_lines_written the RAW lines that reached the output.
meshcvt_report write_triangle_set(ConversionRun& run, const TriangleSet& set,
                                  const meshcvt_options& options);

}  // namespace meshcvt::core
