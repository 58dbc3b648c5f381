// A source's triangles in batches, for a Python loop: the library reads on
// a thread of this module's own and hands each batch over once it is full,
// waiting while the loop has not taken the one before, so that at most two
// batches are held whatever the size of the source. Closing it (a `break`
// out of the loop) stops the reading and joins the thread.
#pragma once

#include "python_calls.h"
#include "sources_and_targets.h"
#include "triangle_arrays.h"

#include <meshcvt/meshcvt.h>

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace meshcvt::python {

struct BatchReading {
    BatchReading(py::object source, std::size_t batch, unsigned threads, py::object progress);
    ~BatchReading();
    BatchReading(const BatchReading&) = delete;
    BatchReading& operator=(const BatchReading&) = delete;

    PythonCalls calls;
    std::size_t batch;
    meshcvt_options options{};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    // The source, one of three kinds, held for the reading.
    py::object source;
    std::unique_ptr<BufferView> buffer;
    std::optional<MemorySource> memory;
    std::optional<Descriptor> descriptor;
    std::optional<FileObject> file_object;
    meshcvt_read_fn read = nullptr;
    void* read_context = nullptr;
    // The reading thread's batch being filled, and the batch handed over.
    TriangleArrays filling;
    bool out_of_memory = false;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<TriangleArrays> ready;  // guarded by `lock`
    bool done = false;                    // guarded by `lock`
    std::thread reader;
};

// The next batch as (coordinates, colours, has_colour), or None at the end
// of the reading (finish_batches says how it ended). Checks for Ctrl-C
// while it waits.
py::object next_batch(BatchReading& reading);

// Stops the reading, if it still runs, and frees what it holds.
void close_batches(BatchReading& reading);

// The report of the reading once next_batch has given None, by its
// fields' names, or the exception that Python code raised in it.
py::dict finish_batches(BatchReading& reading);

}  // namespace meshcvt::python
