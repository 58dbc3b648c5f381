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

py::tuple report_tuple(const meshcvt_report& report, int caller_errno)
{
    const int system_error = report.system_error != 0 ? report.system_error : caller_errno;
    return py::make_tuple(static_cast<int>(report.status), system_error, report.lines_read,
                          report.bytes_read, report.raw_lines_written,
                          report.colour_warning != 0);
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
