// The quick stage of reading numbers: a plain decimal, the kind a modeller
// writes ("-12.345678"), read from its sixteen bytes at once. Its digits are
// gathered in parallel into one integer (SSE2 lanes on x86-64, 64-bit words
// elsewhere), which is multiplied by 10^-n rounded to a double. That product
// rounds to the right float unless it lies near a point halfway between two
// floats; there Clinger's fast path decides, and where neither can tell,
// the token is declined and the exact stage reads it.
//
// One token is read in plain_token.h; the loop over the numbers of a line,
// shared by every vector path, in plain_decimal_run.h; each path's file,
// plain_decimal_NAME.cpp, makes that loop with its own step.
#pragma once

#include "vector_paths.h"

namespace meshcvt::core {

// Reads the token of `length` characters at `token` (16 bytes from `token`
// may be read). It may be accepted only when it is a plain decimal of at
// most 15 characters: an optional sign, digits with at most one point, and
// a digit at least. Then `value` is the nearest float, ties to even, and the
// result is true. False, `value` untouched, for any other token and for any
// such token this stage declines: on x86-64 only tokens whose product lies
// too near a halfway point, on other processors also those with more than
// seven digits on either side of the point.
bool parse_plain_decimal(const char* token, int length, float& value);

// Reads plain decimals one blank apart at `p`, each as parse_plain_decimal
// reads the token up to the first byte at or below ' ', into `values`, at
// most `room` of them. Stops at the first token declined, and after a number
// that is not followed by one blank (' ') and a byte above ' '. Returns how
// many it read, and sets `next` to where it stopped: at the token declined,
// after the blank that follows the last number read, or at that number's
// end. 64 bytes from any token may be read. With VectorPath::avx2 and
// VectorPath::avx512 four numbers a step, on processors that have them.
int scan_plain_decimals(const char* p, float* values, int room, VectorPath path, const char*& next);

// scan_plain_decimals on each path, in that path's file: call one only where
// processor_has(its path).
#define MESHCVT_DECLARE_SCAN(name, ...)                                                            \
    int scan_plain_decimals_##name(const char* p, float* values, int room, const char*& next);
MESHCVT_VECTOR_PATHS(MESHCVT_DECLARE_SCAN)
#undef MESHCVT_DECLARE_SCAN

}  // namespace meshcvt::core
