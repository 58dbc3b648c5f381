#include "c_calls.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace meshcvt::core {

namespace {

// The options as this version has them: the caller's, or the defaults.
bool read_options(const meshcvt_options* given, meshcvt_options& options)
{
    options = MESHCVT_OPTIONS_INIT;
    if (given == nullptr)
        return true;
    if (!struct_size_fits(given->size, sizeof options))
        return false;
    // A later caller's fields past these are left for a later library.
    std::memcpy(&options, given, sizeof options);
    options.size = sizeof options;
    return true;
}

// The report as 2.0 has it, the smallest a caller may give: filled as far
// as it goes.
struct FirstReport {
    std::size_t size;
    meshcvt_status status;
    int system_error;
    std::uint64_t lines_read;
    std::uint64_t bytes_read;
    std::uint64_t raw_lines_written;
    int colour_warning;
};
constexpr std::size_t smallest_report_size = sizeof(FirstReport);
static_assert(offsetof(meshcvt_report, colour_warning) == offsetof(FirstReport, colour_warning));

bool report_fits(const meshcvt_report* report)
{
    return report == nullptr || struct_size_fits(report->size, smallest_report_size);
}

}  // namespace

bool valid_call(const meshcvt_options* given, const meshcvt_report* report,
                meshcvt_options& options)
{
    return read_options(given, options) && report_fits(report);
}

meshcvt_status give_report(meshcvt_report* target, const meshcvt_report& report)
{
    if (target != nullptr) {
        const std::size_t size = target->size;
        std::memcpy(target, &report, std::min(size, sizeof report));
        target->size = size;
    }
    return report.status;
}

meshcvt_status give_status(meshcvt_report* target, meshcvt_status status, int system_error)
{
    meshcvt_report report = MESHCVT_REPORT_INIT;
    report.status = status;
    report.system_error = system_error;
    return give_report(target, report);
}

meshcvt_status invalid_argument(meshcvt_report* report)
{
    return report_fits(report) ? give_status(report, MESHCVT_INVALID_ARGUMENT)
                               : MESHCVT_INVALID_ARGUMENT;
}

}  // namespace meshcvt::core
