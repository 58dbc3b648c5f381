/*
 * Connects the library's progress callback to Python and carries the outcome back. options_for
 * installs tell_progress with the PythonCalls as its context; during the call it runs Python at a
 * bounded rate and returns nonzero to cancel. An exception raised there is kept in the
 * PythonCalls, and raise_kept_error throws it once the call has ended.
 */
#include "python_calls.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace meshcvt::python {

namespace {

int tell_progress(void* context, std::uint64_t lines_read, std::uint64_t bytes_read)
{
    PythonCalls& calls = *static_cast<PythonCalls*>(context);
    if (calls.error || calls.stopping)
        return 1;  // as soon as Python raised, however soon the last call was
    const bool has_progress = !calls.progress.is_none();
    if (!python_call_due(calls, has_progress ? progress_interval : signal_check_interval))
        return 0;
    bool cancel = false;
    // Without a progress function the step is empty, but run_python still checks for signals.
    const bool ran = run_python(calls, [&] {
        // Only the False object itself cancels; None or 0 lets the call go on.
        if (has_progress)
            cancel = calls.progress(lines_read, bytes_read).is(py::bool_(false));
    });
    return !ran || cancel ? 1 : 0;
}

}  // namespace

bool python_call_due(PythonCalls& calls, std::chrono::milliseconds interval)
{
    const auto now = std::chrono::steady_clock::now();
    if (now < calls.next_python_call)
        return false;
    // Counted from now rather than from the missed due time, so a long gap is not followed by a
    // burst of calls.
    calls.next_python_call = now + interval;
    return true;
}

void keep_error(PythonCalls& calls)
{
    // Constructing error_already_set takes over Python's pending error, so one must be set and the
    // GIL held.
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
    // Only the address is stored, so calls must outlive the library call.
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

void tell_final_progress(PythonCalls& calls, const meshcvt_report& report)
{
    if (report.status != MESHCVT_COMPLETED || calls.progress.is_none())
        return;
    run_python(calls, [&] { calls.progress(report.lines_read, report.bytes_read); });
}

void raise_kept_error(PythonCalls& calls)
{
    if (calls.error) {
        py::error_already_set error = std::move(*calls.error);
        // Emptied before the throw, so the same exception is not raised twice.
        calls.error.reset();
        throw error;
    }
}

}  // namespace meshcvt::python
