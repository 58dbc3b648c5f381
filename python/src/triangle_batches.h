// A source's triangles in batches, for a Python loop: the library reads on
// a thread of this module's own and hands each batch over once it is full,
// waiting while the loop has not taken the one before, so that at most two
// batches are held whatever the size of the source. Closing it (a `break`
// out of the loop) stops the reading and joins the thread.
//
// That thread never runs Python, so that it cannot outlive the interpreter
// in Python code: a file object's pieces are read, and the progress
// function called, by the loop's thread as it waits for a batch.
#pragma once

#include "python_calls.h"
#include "sources_and_targets.h"
#include "triangle_arrays.h"

#include <meshcvt/meshcvt.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

    PythonCalls calls;         // the loop's: file object reads, progress, Ctrl-C
    PythonCalls reader_calls;  // the reading thread's, which runs no Python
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
    // The reading thread's batch being filled, and how far it has read.
    TriangleArrays filling;
    bool out_of_memory = false;
    std::atomic<std::uint64_t> lines_read{0};
    std::atomic<std::uint64_t> bytes_read{0};
    std::atomic<bool> cancelled{false};  // by the progress function, or Python raising
    std::mutex lock;
    std::condition_variable changed;
    std::optional<TriangleArrays> ready;  // guarded by `lock`
    bool done = false;                    // guarded by `lock`
    bool piece_wanted = false;            // guarded by `lock`: the reader waits for it
    bool piece_answered = false;          // guarded by `lock`
    bool piece_read = false;              // guarded by `lock`: false when Python raised
    std::thread reader;
};

// The next batch as (coordinates, colours, has_colour), or None at the end
// of the reading (finish_batches says how it ended). While it waits, it
// reads the file object's pieces that the reader asks for, calls the
// progress function at most 20 times a second, and checks for Ctrl-C.
py::object next_batch(BatchReading& reading);

// Stops the reading, if it still runs, and frees what it holds.
void close_batches(BatchReading& reading);

// The report of the reading once next_batch has given None, by its
// fields' names, or the exception that Python code raised in it.
py::dict finish_batches(BatchReading& reading);

}  // namespace meshcvt::python
