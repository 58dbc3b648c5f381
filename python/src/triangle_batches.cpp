#include "triangle_batches.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace meshcvt::python {

namespace {

constexpr auto signal_check_interval = std::chrono::milliseconds(50);

// Hands the full batch over, once the one before has been taken; false
// when the reading is being stopped.
bool hand_over(BatchReading& reading)
{
    std::unique_lock<std::mutex> held(reading.lock);
    reading.changed.wait(held, [&] { return !reading.ready || reading.calls.stopping; });
    if (reading.calls.stopping)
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

void read_batches(BatchReading& reading)
{
    meshcvt_read_triangles(reading.read, reading.read_context, take_batch, &reading,
                           &reading.options, &reading.report);
    std::unique_lock<std::mutex> held(reading.lock);
    // The last batch, shorter than the others, once those have been taken.
    if (reading.report.status == MESHCVT_COMPLETED && triangle_count(reading.filling) > 0) {
        reading.changed.wait(held, [&] { return !reading.ready || reading.calls.stopping; });
        if (!reading.calls.stopping)
            reading.ready = std::exchange(reading.filling, TriangleArrays{});
    }
    reading.done = true;
    reading.changed.notify_all();
}

void join_reader(BatchReading& reading)
{
    if (!reading.reader.joinable())
        return;
    py::gil_scoped_release unlocked;  // the reader may be waiting for the GIL
    reading.reader.join();
}

}  // namespace

BatchReading::BatchReading(py::object given, std::size_t batch_size, unsigned threads,
                           py::object progress)
    : calls(std::move(progress)), batch(std::max<std::size_t>(batch_size, 1)),
      source(std::move(given))
{
    options = options_for(calls, false, threads);
    if (py::isinstance<py::int_>(source)) {
        descriptor.emplace(Descriptor{source.cast<int>(), calls});
        read = read_descriptor;
        read_context = &*descriptor;
    } else if (PyObject_CheckBuffer(source.ptr())) {
        buffer = std::make_unique<BufferView>(source);
        memory.emplace(MemorySource{buffer->data(), buffer->size()});
        read = read_memory;
        read_context = &*memory;
    } else {
        file_object.emplace(FileObject{calls, source});
        read = read_file_object;
        read_context = &*file_object;
    }
    reader = std::thread(read_batches, std::ref(*this));
}

BatchReading::~BatchReading() { close_batches(*this); }

py::object next_batch(BatchReading& reading)
{
    for (;;) {
        std::optional<TriangleArrays> batch;
        bool done = false;
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> held(reading.lock);
            reading.changed.wait_for(held, signal_check_interval,
                                     [&] { return reading.ready || reading.done; });
            if (reading.ready) {
                batch = std::exchange(reading.ready, std::nullopt);
                reading.changed.notify_all();
            }
            done = reading.done;
        }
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
