// Calling Python from the library's functions: they run without the GIL and
// take it back for the moment they need it. An exception raised meanwhile
// (by a file object, the progress function, or Ctrl-C's KeyboardInterrupt)
// cancels the call and is kept, to be raised again once the call has ended.
#pragma once

#include <meshcvt/meshcvt.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <utility>

namespace py = pybind11;

namespace meshcvt::python {

// What one call runs of Python's, and the exception it raised: set with
// the GIL held, on the calling thread.
struct PythonCalls {
    explicit PythonCalls(py::object progress_function) : progress(std::move(progress_function)) {}
    py::object progress;  // None, or progress(lines_read, bytes_read)
    std::optional<py::error_already_set> error;
    std::chrono::steady_clock::time_point next_python_call{};
    // Set by another thread to end the call: Python is not run again, and
    // the library is told to cancel.
    std::atomic<bool> stopping{false};
    // False for the calls of a thread that must never take the GIL (one of
    // this module's own, which may outlive the interpreter): Python is not
    // run, and Ctrl-C is left to the thread that waits for it.
    bool python_allowed = true;
};

// A Ctrl-C is noticed by checking Python's signals, and a progress
// function is called, with the GIL, which another Python thread may hold
// for its switch interval (5 ms): so they are done this often at most.
// Ctrl-C then ends a call within a tenth of a second.
constexpr auto signal_check_interval = std::chrono::milliseconds(40);
constexpr auto progress_interval = std::chrono::milliseconds(50);

// Whether Python is due to be called again, `interval` after the last
// time; when it is, the next time is set.
bool python_call_due(PythonCalls& calls, std::chrono::milliseconds interval);

// Keeps the exception being raised for after the call.
void keep_error(PythonCalls& calls);

// Runs `step` with the GIL held, after checking for Ctrl-C; false when it
// or the check raised, the exception kept.
template <typename Step>
bool run_python(PythonCalls& calls, Step&& step)
{
    if (calls.stopping)
        return false;
    if (!calls.python_allowed)
        return true;
    py::gil_scoped_acquire gil;
    if (calls.error)
        return false;
    try {
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        step();
        return true;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (py::builtin_exception& error) {
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    keep_error(calls);
    return false;
}

// The library's options for a call: `colour` and `threads` as given, and a
// progress function that runs `calls.progress` and checks for Ctrl-C, either
// of which may cancel the call: at most 20 times a second, not once a block.
meshcvt_options options_for(PythonCalls& calls, bool colour, unsigned threads);

// The report as the Python half reads it, by the names of its fields;
// `caller_errno` is the error of a read or write of this module's own,
// which the library does not know.
py::dict report_fields(const meshcvt_report& report, int caller_errno = 0);

// Calls the progress function once more with the totals of a completed
// call that returns its result (no file written: an exception raised then
// leaves nothing half done), which the bounded rate may have passed over;
// what it returns is not asked, as the work is done.
void tell_final_progress(PythonCalls& calls, const meshcvt_report& report);

// Raises the exception a call's Python code raised, if any.
void raise_kept_error(PythonCalls& calls);

}  // namespace meshcvt::python
