// The baseline path of the number reader, which every processor runs: one
// number a step.
#include "plain_decimal.h"

#include "plain_token.h"

#include "plain_decimal_run.h"

namespace meshcvt::core {

bool processor_has_baseline() { return true; }

int scan_plain_decimals_baseline(const char* p, float* values, int room, const char*& next)
{
    return scan_plain_decimal_run<nullptr>(p, values, room, next);
}

}  // namespace meshcvt::core
