// The two line formats: the TXT line the modeller writes (nine coordinates,
// optionally followed by red, green and blue) and the RAW line raytracers read.
#pragma once

#include <cstddef>
#include <string_view>

#include <meshcvt/meshcvt.h>

#include "float_to_fixed.h"
#include "line_text.h"
#include "vector_paths.h"

namespace meshcvt::core {

constexpr int coordinate_count = 9;
constexpr int colour_count = 3;
constexpr int triangle_value_count = coordinate_count + colour_count;

// The numbers of one TXT line in the order they stand on it: three corners
// of three coordinates each, then the colour as red, green and blue (0 to 1).
struct TriangleValues {
    float values[12];
};
static_assert(sizeof(TriangleValues) == triangle_value_count * sizeof(float));

// The longest RAW line: twelve values of at most 48 characters, blanks
// between them and the line end.
constexpr std::size_t raw_line_size = MESHCVT_RAW_LINE_MAX;

// scan_txt_line's count for a line of nothing but white space.
constexpr int scan_found_no_text = -1;

// Scans the numbers at the start of a line handed over in parts, at most
// twelve, into `triangle` and returns how many it stored, as scan_line_text
// does for a line in memory. The count is the kind of the line: 9
// is a triangle, 12 a triangle with colour, any other count is not a
// triangle; scan_found_no_text for a line of nothing but white space (a
// NUL byte is none). White space (blank, tab, vertical tab, form feed, CR,
// LF) may stand before each number; the scan stops at the first text that
// is not a number (as scan_number reads them), or at a NUL byte.
int scan_txt_line(LineText& line, TriangleValues& triangle);

// The same for the line at `line`, whole in memory with its carriage returns
// still in: it ends at the first line feed, which is at `limit` at the
// latest, and line_padding bytes after that may be read. Sets `line_end` to
// the line feed. The line may be changed: carriage returns dropped and its
// line feed made a NUL. Plain lines, the common kind, are scanned the quick
// way, and their end found by the same loads; with VectorPath::avx2 and
// VectorPath::avx512 four numbers a step, where the processor has them.
int scan_whole_line(char* line, const char* limit, TriangleValues& triangle, char*& line_end,
                    VectorPath path);

// Whether red, green and blue all lie within -0.01 to 1.01, compared in
// double precision; a not-a-number lies outside.
bool colour_in_range(const TriangleValues& triangle);

// Scans the numbers at the start of one line, at most twelve, into
// `triangle` and returns how many it stored: 9 is a triangle, 12 a triangle
// with colour, any other count is not a triangle (scan_found_no_text: only
// white space). The line ends at the end of `text`.
int scan_line_text(std::string_view text, TriangleValues& triangle);

// The same for a line as a conversion reads it: its carriage returns
// dropped first, as text mode drops them ("1\r2" reads as 12).
int scan_line_in_text_mode(std::string_view text, TriangleValues& triangle);

// Writes one RAW line at `out`, which has room for raw_line_size characters,
// and returns its end: the nine coordinates, or with `with_colour` the
// colour first and then the coordinates, each as format_raw_value writes
// it, one blank between them, and CR LF. It may store scratch characters
// after the line, within raw_line_size of `out`.
char* put_raw_line(char* out, const TriangleValues& triangle, bool with_colour);
static_assert(raw_line_size == triangle_value_count * (raw_value_size + 1) + 2);

}  // namespace meshcvt::core
