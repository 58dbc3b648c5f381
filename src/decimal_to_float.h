// Reads a decimal number from a line of text into the nearest float.
//
// Grammar: an optional sign, then digits with at most one decimal point and
// at least one digit, then an optional exponent: 'e' or 'E', an optional sign
// and digits. An exponent letter without digits ends the number and is used
// up with it: "1.5e" is 1.5, "9e+-5" is 9 and then -5. "+INF", "-INF", "+NAN"
// and "-NAN" (capitals, sign required) are the only other numbers: no
// hexadecimal, no "inf" or "nan", no "infinity". The decimal point is always
// '.', whatever the environment says: setlocale is never called.
//
// Rounding: to the nearest float, ties to even, subnormals included, however
// many digits the number has. A value that rounds beyond the largest float
// becomes an infinity of its sign; one of half the smallest subnormal or less
// becomes a zero of its sign.
//
// Bounds: a number may have any number of digits and be spread over any
// number of parts of its line; memory stays bounded (digits past the 120th
// count only by whether any of them is non-zero), and an exponent of any
// length saturates far beyond the float range.
//
// Past the end: up to line_padding bytes beyond the end of the part in hand
// may be read; the result never depends on them.
//
// The reader works in stages, a file each: number_bytes.h classifies
// sixteen bytes at once, plain_decimal.h reads the common plain decimals
// from them, exact_decimal.h rounds any other decimal, and this module's
// grammar joins them over the parts of a line.
#pragma once

#include "line_text.h"

namespace meshcvt::core {

// Scans the number at the character in hand into `value` and moves the line
// past it. False when the text at hand is not a number: the line may then
// have moved past a sign or a point, and its scan ends there.
bool scan_number(LineText& line, float& value);

}  // namespace meshcvt::core
