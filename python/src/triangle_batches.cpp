#include "triangle_batches.h"

#include <algorithm>
#include <utility>

namespace meshcvt::python {

namespace {

// The loop's thread wakes this often to check for Ctrl-C.
constexpr auto wait_interval = signal_check_interval;

// Waits, without the GIL, until `ready` holds; the GIL is taken back by
// hand rather than by a destructor, so that a thread that Python ends at
// its exit unwinds plain frames.
template <typename Ready>
void wait_unlocked(BatchReading& reading, std::chrono::milliseconds most, Ready&& ready)
{
    PyThreadState* saved = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> held(reading.lock);
        reading.changed.wait_for(held, most, ready);
    }
    PyEval_RestoreThread(saved);
}

bool stopping(const BatchReading& reading) { return reading.calls.stopping; }

// Hands the full batch over, once the one before has been taken; false
// when the reading is being stopped.
bool hand_over(BatchReading& reading)
{
    std::unique_lock<std::mutex> held(reading.lock);
    reading.changed.wait(held, [&] { return !reading.ready || stopping(reading); });
    if (stopping(reading))
        return false;
    reading.ready = std::exchange(reading.filling, TriangleArrays{});
    reading.changed.notify_all();
    return true;
}

// The library's triangles, cut into batches of exactly `batch`.
int take_batch(void* context, const float* coordinates, const float* colours,
               const unsigned char* has_colour, std::size_t count)
{
    auto& reading = *static_cast<BatchReading*>(context);
    while (count > 0) {
        const std::size_t taken =
            std::min(count, reading.batch - triangle_count(reading.filling));
        if (!append_triangles(reading.filling, coordinates, colours, has_colour, taken)) {
            reading.out_of_memory = true;
            return 1;
        }
        coordinates += taken * 9;
        colours += taken * 3;
        has_colour += taken;
        count -= taken;
        if (triangle_count(reading.filling) == reading.batch && !hand_over(reading))
            return 1;
    }
    return 0;
}

// The library's progress, kept for the loop's thread to tell.
int note_progress(void* context, std::uint64_t lines_read, std::uint64_t bytes_read)
{
    auto& reading = *static_cast<BatchReading*>(context);
    reading.lines_read = lines_read;
    reading.bytes_read = bytes_read;
    return reading.cancelled || stopping(reading) ? 1 : 0;
}

// Reads a file object through the loop's thread, a piece at a time.
std::ptrdiff_t read_through_loop(void* context, char* buffer, std::size_t capacity)
{
    auto& reading = *static_cast<BatchReading*>(context);
    FileObject& file = *reading.file_object;
    if (holds_nothing(file)) {
        std::unique_lock<std::mutex> held(reading.lock);
        reading.piece_wanted = true;
        reading.piece_answered = false;
        reading.changed.notify_all();
        reading.changed.wait(held, [&] { return reading.piece_answered || stopping(reading); });
        if (!reading.piece_answered || !reading.piece_read)
            return -1;
    }
    return give_held(file, buffer, capacity);
}

void read_batches(BatchReading& reading)
{
    meshcvt_read_triangles(reading.read, reading.read_context, take_batch, &reading,
                           &reading.options, &reading.report);
    std::unique_lock<std::mutex> held(reading.lock);
    // The last batch, shorter than the others, once those have been taken.
    if (reading.report.status == MESHCVT_COMPLETED && triangle_count(reading.filling) > 0) {
        reading.changed.wait(held, [&] { return !reading.ready || stopping(reading); });
        if (!stopping(reading))
            reading.ready = std::exchange(reading.filling, TriangleArrays{});
    }
    reading.done = true;
    reading.changed.notify_all();
}

// Reads the piece the reader waits for, with the GIL.
void read_wanted_piece(BatchReading& reading)
{
    const bool read = read_next_piece(*reading.file_object);
    if (!read)
        reading.cancelled = true;
    std::lock_guard<std::mutex> held(reading.lock);
    reading.piece_wanted = false;
    reading.piece_answered = true;
    reading.piece_read = read;
    reading.changed.notify_all();
}

// Tells the progress function how far the reader has come, at most 20
// times a second; False, or an exception, cancels the reading.
void tell_batch_progress(BatchReading& reading)
{
    if (reading.calls.progress.is_none() || reading.cancelled)
        return;
    if (!python_call_due(reading.calls, progress_interval))
        return;
    bool cancel = false;
    const bool ran = run_python(reading.calls, [&] {
        cancel = reading.calls.progress(reading.lines_read.load(), reading.bytes_read.load())
                     .is(py::bool_(false));
    });
    if (!ran || cancel)
        reading.cancelled = true;
}

void join_reader(BatchReading& reading)
{
    if (!reading.reader.joinable())
        return;
    PyThreadState* saved = PyEval_SaveThread();
    reading.reader.join();
    PyEval_RestoreThread(saved);
}

}  // namespace

BatchReading::BatchReading(py::object given, std::size_t batch_size, unsigned threads,
                           py::object progress)
    : calls(std::move(progress)), reader_calls(py::none()),
      batch(std::max<std::size_t>(batch_size, 1)), source(std::move(given))
{
    reader_calls.python_allowed = false;
    options = MESHCVT_OPTIONS_INIT;
    options.threads = threads;
    options.progress = note_progress;
    options.progress_context = this;
    if (py::isinstance<py::int_>(source)) {
        descriptor.emplace(Descriptor{source.cast<int>(), reader_calls});
        read = read_descriptor;
        read_context = &*descriptor;
    } else if (PyObject_CheckBuffer(source.ptr())) {
        buffer = std::make_unique<BufferView>(source);
        memory.emplace(MemorySource{buffer->data(), buffer->size()});
        read = read_memory;
        read_context = &*memory;
    } else {
        file_object.emplace(FileObject{calls, source});
        read = read_through_loop;
        read_context = this;
    }
    reader = std::thread(read_batches, std::ref(*this));
}

BatchReading::~BatchReading() { close_batches(*this); }

py::object next_batch(BatchReading& reading)
{
    for (;;) {
        std::optional<TriangleArrays> batch;
        bool done = false;
        bool piece_wanted = false;
        wait_unlocked(reading, wait_interval,
                      [&] { return reading.ready || reading.done || reading.piece_wanted; });
        {
            std::lock_guard<std::mutex> held(reading.lock);
            if (reading.ready) {
                batch = std::exchange(reading.ready, std::nullopt);
                reading.changed.notify_all();
            }
            done = reading.done;
            piece_wanted = reading.piece_wanted;
        }
        if (piece_wanted)  // before the batch, so that the reader reads on meanwhile
            read_wanted_piece(reading);
        tell_batch_progress(reading);
        if (batch)
            return numpy_arrays(*batch);
        if (done)
            return py::none();
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();  // the loop's close stops the reading
    }
}

void close_batches(BatchReading& reading)
{
    {
        std::lock_guard<std::mutex> held(reading.lock);
        reading.calls.stopping = true;
        reading.reader_calls.stopping = true;
        reading.changed.notify_all();
    }
    join_reader(reading);
    if (reading.ready)
        release(*reading.ready);
    reading.ready.reset();
    release(reading.filling);
    reading.buffer.reset();
}

py::dict finish_batches(BatchReading& reading)
{
    join_reader(reading);
    if (reading.out_of_memory)
        reading.report.status = MESHCVT_OUT_OF_MEMORY;
    const int read_error = reading.descriptor ? reading.descriptor->error : 0;
    tell_final_progress(reading.calls, reading.report);
    raise_kept_error(reading.calls);
    return report_fields(reading.report, read_error);
}

}  // namespace meshcvt::python
