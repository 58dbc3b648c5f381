// The two line formats: the TXT line the modeller writes (nine coordinates,
// optionally followed by red, green and blue) and the RAW line raytracers read.
#pragma once

#include <cstddef>

#include <meshcvt/meshcvt.h>

#include "float_to_fixed.h"
#include "line_text.h"

namespace meshcvt {

// scan_txt_line's count for a line of nothing but white space.
constexpr int scan_found_no_text = -1;

// Scans the numbers at the start of a line handed over in parts, at most
// twelve, into `triangle` and returns how many it stored, as the library's
// scan_txt_line does for a string_view. The count is the kind of the line: 9
// is a triangle, 12 a triangle with colour, any other count is not a
// triangle. White space (blank, tab, vertical tab, form feed, CR, LF) may
// stand before each number; the scan stops at the first text that is not a
// number (as scan_number reads them), or at a NUL byte.
int scan_txt_line(LineText& line, TriangleValues& triangle);

// The same for the line at `line`, whole in memory with its carriage returns
// still in: it ends at the first line feed, which is at `limit` at the
// latest, and line_padding bytes after that may be read. Sets `line_end` to
// the line feed. The line may be changed: carriage returns dropped and its
// line feed made a NUL. Plain lines, the common kind, are scanned the quick
// way, and their end found by the same loads.
int scan_whole_line(char* line, const char* limit, TriangleValues& triangle, char*& line_end);

// Whether red, green and blue all lie within -0.01 to 1.01, compared in
// double precision; a not-a-number lies outside.
bool colour_in_range(const TriangleValues& triangle);

// format_raw_line (declared with the library's interface) writes each value
// as format_raw_value does; it may store scratch characters after the line,
// within raw_line_size of `out`.
static_assert(raw_line_size == triangle_value_count * (raw_value_size + 1) + 2);

}  // namespace meshcvt
