// Writes a float in fixed notation with six decimals: as the C library's
// printf("%f") writes it widened to double, with the RAW format's words for
// the values that are not numbers.
//
// Rounding: every integer digit is exact, however many (no cut at 17 or 18
// significant digits); the six decimals are rounded to nearest on the exact
// binary value, ties to even. A minus sign stands on every negative value,
// negative zero and negatives that round to zero included ("-0.000000"); no
// plus sign, no padding, no exponent. The decimal point is always '.'.
//
// Not numbers: infinities are "+INF" and "-INF", not-a-numbers "+NAN" or
// "-NAN" by their sign bit, whatever their payload.
//
// Bounds: at most raw_value_size characters; the longest, -FLT_MAX, has 47.
//
// Past the end: no terminator is written, but scratch characters may be
// stored after the text, within raw_value_size of `out`.
#pragma once

#include <cstddef>

namespace meshcvt::core {

// Room format_raw_value needs: sign, 39 integer digits, point, six decimals.
constexpr std::size_t raw_value_size = 48;

// Writes `value` at `out`; returns the position after the text.
char* format_raw_value(char* out, float value);

}  // namespace meshcvt::core
