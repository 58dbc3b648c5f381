// The quick stage's reading of one token, and its one dispatch to the
// vector paths' readers of a line's numbers, each in a file of its own
// (plain_decimal_NAME.cpp).
#include "plain_decimal.h"

#include "plain_token.h"

namespace meshcvt::core {

bool parse_plain_decimal(const char* token, int length, float& value)
{
    return read_plain_token(token, length, value);
}

// A direct call in each case, so that a loop made for one path, with the
// path a constant, takes that path's reader inline (where the build
// optimises across files) and drops the others.
int scan_plain_decimals(const char* p, float* values, int room, VectorPath path, const char*& next)
{
#define MESHCVT_SCAN_CASE(name, ...)                                                               \
    case VectorPath::name:                                                                         \
        return scan_plain_decimals_##name(p, values, room, next);
    switch (path) {
        MESHCVT_VECTOR_PATHS(MESHCVT_SCAN_CASE)
    }
#undef MESHCVT_SCAN_CASE
    return scan_plain_decimals_baseline(p, values, room, next);
}

}  // namespace meshcvt::core
