// What every call of the C interface does with its arguments: reads the
// caller's options within the size the caller was built with, and fills
// the caller's report likewise.
#pragma once

#include <cstddef>

#include <meshcvt/meshcvt.h>

namespace meshcvt::core {

// No version of the structs could be larger: a larger `size` is garbage,
// an uninitialised struct most likely.
constexpr std::size_t largest_struct_size = 4096;

// Whether a struct's `size` is one a caller could have given: as large as
// the first version's, `smallest`, or larger, up to largest_struct_size.
constexpr bool struct_size_fits(std::size_t size, std::size_t smallest)
{
    return size >= smallest && size <= largest_struct_size;
}

// Whether a call's options and report are ones it can take: NULL, or with
// a `size` of 2.0's or larger, up to what any version could have (a larger
// one is an uninitialised struct). The options are read into `options`,
// the defaults where the caller gave none.
bool valid_call(const meshcvt_options* given, const meshcvt_report* report,
                meshcvt_options& options);

// Fills the caller's report, if any, with the fields it has room for, and
// returns the status.
meshcvt_status give_report(meshcvt_report* target, const meshcvt_report& report);

// The same for a call that ended before it ran.
meshcvt_status give_status(meshcvt_report* target, meshcvt_status status, int system_error = 0);

// invalid_argument, given in the report when the report can take it.
meshcvt_status invalid_argument(meshcvt_report* report);

}  // namespace meshcvt::core
