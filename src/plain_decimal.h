// The quick stage of reading numbers: a plain decimal, the kind a modeller
// writes ("-12.345678"), read from its sixteen bytes at once. Its digits are
// gathered in parallel into one integer (SSE2 lanes on x86-64, 64-bit words
// elsewhere), which is multiplied by 10^-n rounded to a double. That product
// rounds to the right float unless it lies near a point halfway between two
// floats; there Clinger's fast path decides, and where neither can tell,
// the token is declined and the exact stage reads it.
#pragma once

#include "vector_paths.h"

namespace meshcvt {

// Reads the token of `length` characters at `token` (16 bytes from `token`
// may be read). It may be accepted only when it is a plain decimal of at
// most 15 characters: an optional sign, digits with at most one point, and
// a digit at least. Then `value` is the nearest float, ties to even, and the
// result is true. False, `value` untouched, for any other token and for any
// such token this stage declines: on x86-64 only tokens whose product lies
// too near a halfway point, on other processors also those with more than
// seven digits on either side of the point.
bool parse_plain_decimal(const char* token, int length, float& value);

// The token at `p`, ended by the first byte at or below ' ', read as
// parse_plain_decimal reads it; 16 bytes from `p` may be read. Returns the
// end of the token, or null, `value` untouched, when it is declined.
const char* scan_plain_decimal(const char* p, float& value);

#if defined(MESHCVT_SSE2)
// Four tokens at `p`, one blank apart, read as four calls of
// scan_plain_decimal read them, all at once: for processors with AVX2 only.
// 64 bytes from `p` may be read. Returns the end of the fourth, or null,
// `values` untouched, when any of the four is declined or another blank
// than one ' ' stands between two of them.
MESHCVT_AVX2 const char* scan_four_plain_decimals(const char* p, float values[4]);
#endif

}  // namespace meshcvt
