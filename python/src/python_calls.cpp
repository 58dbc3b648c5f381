#include "python_calls.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace meshcvt::python {

namespace {

// A Ctrl-C is noticed by checking Python's signals, which needs the GIL; a
// call without a progress function takes it this often at most, so that it
// does not slow other Python threads down.
constexpr auto signal_check_interval = std::chrono::milliseconds(10);

int tell_progress(void* context, std::uint64_t lines_read, std::uint64_t bytes_read)
{
    PythonCalls& calls = *static_cast<PythonCalls*>(context);
    const bool has_progress = !calls.progress.is_none();
    if (!has_progress) {
        const auto now = std::chrono::steady_clock::now();
        if (now < calls.next_signal_check)
            return 0;
        calls.next_signal_check = now + signal_check_interval;
    }
    bool cancel = false;
    const bool ran = run_python(calls, [&] {
        if (has_progress)
            cancel = calls.progress(lines_read, bytes_read).is(py::bool_(false));
    });
    return !ran || cancel ? 1 : 0;
}

}  // namespace

void keep_error(PythonCalls& calls)
{
    if (!calls.error)
        calls.error = py::error_already_set();
    else
        PyErr_Clear();  // the first one is raised; later ones follow from it
}

meshcvt_options options_for(PythonCalls& calls, bool colour, unsigned threads)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = colour ? 1 : 0;
    options.threads = threads;
    options.progress = tell_progress;
    options.progress_context = &calls;
    return options;
}

py::dict report_fields(const meshcvt_report& report, int caller_errno)
{
    py::dict fields;
    fields["status"] = static_cast<int>(report.status);
    fields["system_error"] = report.system_error != 0 ? report.system_error : caller_errno;
    fields["lines_read"] = report.lines_read;
    fields["bytes_read"] = report.bytes_read;
    fields["raw_lines_written"] = report.raw_lines_written;
    fields["colour_warning"] = report.colour_warning != 0;
    fields["warnings"] = report.warnings;
    fields["skipped_lines"] = report.skipped_lines;
    fields["first_skipped_line"] = report.first_skipped_line;
    fields["first_colour_warning_line"] = report.first_colour_warning_line;
    return fields;
}

void raise_kept_error(PythonCalls& calls)
{
    if (calls.error) {
        py::error_already_set error = std::move(*calls.error);
        calls.error.reset();
        throw error;
    }
}

}  // namespace meshcvt::python
