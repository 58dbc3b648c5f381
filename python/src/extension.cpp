// meshcvt._meshcvt, the compiled half of the Python module: runs
// libmeshcvt's calls with the GIL released, feeding them from Python's
// buffers, file descriptors and file objects and back. It reports what
// happened as tuples; the Python half (meshcvt/__init__.py) checks the
// arguments and raises the exceptions.
//
// The library calls its functions on the calling thread. Those that touch
// Python take the GIL back for the moment they need it; an exception raised
// in them (by a file object, the progress function, or Ctrl-C's
// KeyboardInterrupt) cancels the call and is raised again once the call has
// ended, its threads joined and its files closed.
#include <meshcvt/meshcvt.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // std::optional arguments

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace py = pybind11;

namespace {

constexpr std::size_t coordinate_count = 9;
constexpr std::size_t colour_count = 3;

// ---- Calling Python from the library's functions ----

// A Ctrl-C is noticed by checking Python's signals, which needs the GIL; a
// call without a progress function takes it this often at most, so that it
// does not slow other Python threads down.
constexpr auto signal_check_interval = std::chrono::milliseconds(10);

// What one call runs of Python's, and the exception it raised: set with
// the GIL held, on the calling thread.
struct PythonCalls {
    explicit PythonCalls(py::object progress_function) : progress(std::move(progress_function)) {}
    py::object progress;  // None, or progress(lines_read, bytes_read)
    std::optional<py::error_already_set> error;
    std::chrono::steady_clock::time_point next_signal_check{};
};

// Keeps the exception being raised for after the call.
void keep_error(PythonCalls& calls)
{
    if (!calls.error)
        calls.error = py::error_already_set();
    else
        PyErr_Clear();  // the first one is raised; later ones follow from it
}

// Runs `step` with the GIL held, after checking for Ctrl-C; false when it
// or the check raised, the exception kept.
template <typename Step>
bool run_python(PythonCalls& calls, Step&& step)
{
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

meshcvt_options options_for(PythonCalls& calls, bool colour, unsigned threads)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = colour ? 1 : 0;
    options.threads = threads;
    options.progress = tell_progress;
    options.progress_context = &calls;
    return options;
}

// The report as the Python half reads it; `caller_errno` is the error of a
// read or write of this module's own, which the library does not know.
py::tuple report_tuple(const meshcvt_report& report, int caller_errno = 0)
{
    const int system_error = report.system_error != 0 ? report.system_error : caller_errno;
    return py::make_tuple(static_cast<int>(report.status), system_error, report.lines_read,
                          report.bytes_read, report.raw_lines_written,
                          report.colour_warning != 0);
}

// Raises the exception a call's Python code raised, if any.
void raise_kept_error(PythonCalls& calls)
{
    if (calls.error) {
        py::error_already_set error = std::move(*calls.error);
        calls.error.reset();
        throw error;
    }
}

// ---- Memory that grows: the arrays and bytes a call returns ----

// Grows without copying where the system can move pages (mremap on
// Linux), so that a call that returns N bytes peaks at about N, not 2N.
// Pages reserved but never written take no memory.
struct GrowingMemory {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

constexpr std::size_t first_capacity = std::size_t{1} << 20;

#ifdef __linux__
bool reserve(GrowingMemory& memory, std::size_t capacity)
{
    void* moved = memory.data == nullptr
                      ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0)
                      : mremap(memory.data, memory.capacity, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    memory.data = static_cast<char*>(moved);
    memory.capacity = capacity;
    return true;
}

void free_memory(char* data, std::size_t capacity)
{
    if (data != nullptr)
        munmap(data, capacity);
}
#else
bool reserve(GrowingMemory& memory, std::size_t capacity)
{
    void* moved = std::realloc(memory.data, capacity);
    if (moved == nullptr)
        return false;
    memory.data = static_cast<char*>(moved);
    memory.capacity = capacity;
    return true;
}

void free_memory(char* data, std::size_t) { std::free(data); }
#endif

bool append(GrowingMemory& memory, const void* data, std::size_t size)
{
    if (size > memory.capacity - memory.size) {
        std::size_t capacity = std::max(memory.capacity, first_capacity);
        while (capacity - memory.size < size) {
            if (capacity > SIZE_MAX / 2)
                return false;
            capacity *= 2;
        }
        if (!reserve(memory, capacity))
            return false;
    }
    std::memcpy(memory.data + memory.size, data, size);
    memory.size += size;
    return true;
}

void release(GrowingMemory& memory)
{
    free_memory(memory.data, memory.capacity);
    memory = {};
}

// Memory handed to a numpy array, freed with it.
struct OwnedMemory {
    char* data;
    std::size_t capacity;
};

void free_owned(void* pointer)
{
    auto* owned = static_cast<OwnedMemory*>(pointer);
    free_memory(owned->data, owned->capacity);
    delete owned;
}

// A numpy array of `shape` over the memory, which it then owns.
template <typename Value>
py::array_t<Value> array_over(GrowingMemory& memory, std::vector<py::ssize_t> shape)
{
    if (memory.size == 0) {
        release(memory);
        return py::array_t<Value>(shape);
    }
    py::capsule owner(new OwnedMemory{memory.data, memory.capacity}, free_owned);
    auto* values = reinterpret_cast<Value*>(memory.data);
    memory = {};
    return py::array_t<Value>(std::move(shape), values, owner);
}

// ---- Sources: a buffer, a file descriptor, a file object ----

// A bytes-like object, held for the call (so that it cannot be resized).
struct BufferView {
    Py_buffer view{};
    explicit BufferView(py::handle object)
    {
        if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    ~BufferView() { PyBuffer_Release(&view); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    const char* data() const { return static_cast<const char*>(view.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view.len); }
};

struct MemorySource {
    const char* data;
    std::size_t size;
    std::size_t offset = 0;
};

std::ptrdiff_t read_memory(void* context, char* buffer, std::size_t capacity)
{
    auto& source = *static_cast<MemorySource*>(context);
    const std::size_t count = std::min(capacity, source.size - source.offset);
    std::memcpy(buffer, source.data + source.offset, count);
    source.offset += count;
    return static_cast<std::ptrdiff_t>(count);
}

// A file that Python opened; read and written without the GIL.
struct Descriptor {
    int fd;
    PythonCalls& calls;
    int error = 0;                    // errno of the call that failed
    std::uint64_t bytes_written = 0;  // by whole writes, for cutting back
};

#ifdef _WIN32
bool wait_for_input(Descriptor&) { return true; }
#else
// Waits until the descriptor has input, checking for Ctrl-C meanwhile: a
// pipe or a terminal may hold none for as long as its writer likes. False
// when a signal's handler raised.
bool wait_for_input(Descriptor& file)
{
    pollfd wanted{file.fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&wanted, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;  // input, an end, or an error that read reports
        if (!run_python(file.calls, [] {}))
            return false;
    }
}
#endif

constexpr std::size_t largest_io = 1 << 30;

std::ptrdiff_t read_descriptor(void* context, char* buffer, std::size_t capacity)
{
    auto& file = *static_cast<Descriptor*>(context);
    const std::size_t wanted = std::min(capacity, largest_io);
    for (;;) {
        if (!wait_for_input(file))
            return -1;
#ifdef _WIN32
        const int count = _read(file.fd, buffer, static_cast<unsigned>(wanted));
#else
        const ssize_t count = read(file.fd, buffer, wanted);
#endif
        if (count >= 0)
            return count;
        if (errno != EINTR) {
            file.error = errno;
            return -1;
        }
    }
}

int write_descriptor(void* context, const char* data, std::size_t size)
{
    auto& file = *static_cast<Descriptor*>(context);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t wanted = std::min(size - done, largest_io);
#ifdef _WIN32
        const int count = _write(file.fd, data + done, static_cast<unsigned>(wanted));
#else
        const ssize_t count = write(file.fd, data + done, wanted);
#endif
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            file.error = count < 0 ? errno : EIO;
            return 1;
        }
        done += static_cast<std::size_t>(count);
    }
    file.bytes_written += size;
    return 0;
}

// A binary file object: its readinto or its read, and its write.
struct FileObject {
    PythonCalls& calls;
    py::object object;
    py::object buffer{};  // the bytearray given to readinto
};

// A count that a file object's readinto or write returned: an int within
// [0, limit], or a TypeError or ValueError that says what it was.
std::size_t count_returned(const py::object& returned, const char* call, std::size_t limit)
{
    if (returned.is_none())
        throw py::value_error(std::string(call) +
                              " returned None: a file object that blocks is needed");
    if (!py::isinstance<py::int_>(returned))
        throw py::type_error(std::string(call) + " must return an int");
    const Py_ssize_t count = PyNumber_AsSsize_t(returned.ptr(), nullptr);  // clipped
    if (count < 0 || static_cast<std::size_t>(count) > limit)
        throw py::value_error(std::string(call) + " returned " + std::to_string(count) +
                              ", outside 0 to " + std::to_string(limit));
    return static_cast<std::size_t>(count);
}

// Reads with readinto, into a bytearray of the call's own (Python code may
// keep what it is given), or with read, and copies into the library's buffer.
std::ptrdiff_t read_file_object(void* context, char* buffer, std::size_t capacity)
{
    auto& file = *static_cast<FileObject*>(context);
    std::size_t count = 0;
    const bool ran = run_python(file.calls, [&] {
        const std::size_t wanted = std::min(capacity, largest_io);
        if (py::hasattr(file.object, "readinto")) {
            if (!file.buffer || !PyByteArray_Check(file.buffer.ptr()) ||
                static_cast<std::size_t>(PyByteArray_GET_SIZE(file.buffer.ptr())) != wanted)
                file.buffer = py::reinterpret_steal<py::object>(
                    PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(wanted)));
            if (!file.buffer)
                throw py::error_already_set();
            count = count_returned(file.object.attr("readinto")(file.buffer), "readinto", wanted);
            // The object may have resized the bytearray it was given.
            count = std::min(count, static_cast<std::size_t>(PyByteArray_GET_SIZE(file.buffer.ptr())));
            std::memcpy(buffer, PyByteArray_AS_STRING(file.buffer.ptr()), count);
        } else {
            const py::object got = file.object.attr("read")(wanted);
            if (got.is_none())
                throw py::value_error("read returned None: a file object that blocks is needed");
            if (!PyBytes_Check(got.ptr()))
                throw py::type_error("read must return bytes");
            count = static_cast<std::size_t>(PyBytes_GET_SIZE(got.ptr()));
            if (count > wanted)
                throw py::value_error("read returned more bytes than were asked for");
            std::memcpy(buffer, PyBytes_AS_STRING(got.ptr()), count);
        }
    });
    return ran ? static_cast<std::ptrdiff_t>(count) : -1;
}

// Writes through the object's write, which may take only part (a raw
// file): the rest is written again. It gets views of a bytes object, which
// it may keep.
int write_file_object(void* context, const char* data, std::size_t size)
{
    auto& file = *static_cast<FileObject*>(context);
    const bool ran = run_python(file.calls, [&] {
        const py::memoryview piece(py::bytes(data, size));
        std::size_t done = 0;
        while (done < size) {
            const py::object rest = piece[py::slice(static_cast<py::ssize_t>(done),
                                                    static_cast<py::ssize_t>(size), 1)];
            const std::size_t count =
                count_returned(file.object.attr("write")(rest), "write", size - done);
            if (count == 0)
                throw py::value_error("write took no bytes");
            done += count;
        }
    });
    return ran ? 0 : 1;
}

// ---- The calls ----

// Gives `source` to the library's `call(read, context)`: an int is a file
// descriptor, a bytes-like object its bytes, anything else a file object.
// Returns the errno of a descriptor's failed read.
template <typename Call>
int with_source(py::object source, PythonCalls& calls, Call&& call)
{
    if (py::isinstance<py::int_>(source)) {
        Descriptor file{source.cast<int>(), calls};
        py::gil_scoped_release unlocked;
        call(read_descriptor, &file);
        return file.error;
    }
    if (PyObject_CheckBuffer(source.ptr())) {
        BufferView buffer(source);
        MemorySource memory{buffer.data(), buffer.size()};
        py::gil_scoped_release unlocked;
        call(read_memory, &memory);
        return 0;
    }
    FileObject file{calls, source};
    py::gil_scoped_release unlocked;
    call(read_file_object, &file);
    return 0;
}

py::tuple convert_file(const py::bytes& input, const py::bytes& output, bool colour,
                       unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, colour, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    const std::string input_name = input;
    const std::string output_name = output;
    {
        py::gil_scoped_release unlocked;
        meshcvt_convert_file(input_name.c_str(), output_name.c_str(), &options, &report);
    }
    raise_kept_error(calls);
    return report_tuple(report);
}

int append_output(void* context, const char* data, std::size_t size)
{
    return append(*static_cast<GrowingMemory*>(context), data, size) ? 0 : 1;
}

// The RAW text of a source, as bytes, and the report.
py::tuple convert_source(py::object source, bool colour, unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, colour, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    GrowingMemory raw;
    const int read_error = with_source(source, calls, [&](meshcvt_read_fn read, void* context) {
        meshcvt_convert_stream(read, context, append_output, &raw, &options, &report);
    });
    py::bytes text(raw.data, raw.size);
    release(raw);
    raise_kept_error(calls);
    if (report.status == MESHCVT_WRITE_FAILED)  // only memory can fail here
        report.status = MESHCVT_OUT_OF_MEMORY;
    return py::make_tuple(report_tuple(report, read_error), text);
}

// The triangles as they come, in memory of their own.
struct TriangleArrays {
    GrowingMemory coordinates;
    GrowingMemory colours;
    GrowingMemory has_colour;
    bool out_of_memory = false;
};

int take_triangles(void* context, const float* coordinates, const float* colours,
                   const unsigned char* has_colour, std::size_t count)
{
    auto& arrays = *static_cast<TriangleArrays*>(context);
    const std::size_t flags_start = arrays.has_colour.size;
    const bool taken =
        append(arrays.coordinates, coordinates, count * coordinate_count * sizeof(float)) &&
        append(arrays.colours, colours, count * colour_count * sizeof(float)) &&
        append(arrays.has_colour, has_colour, count);
    if (taken) {
        char* flags = arrays.has_colour.data + flags_start;
        for (std::size_t i = 0; i < count; ++i)
            flags[i] = flags[i] != 0;  // numpy's bool is 0 or 1
    }
    arrays.out_of_memory = !taken;
    return taken ? 0 : 1;
}

py::tuple read_triangles(py::object source, unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, false, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    TriangleArrays arrays;
    const int read_error = with_source(source, calls, [&](meshcvt_read_fn read, void* context) {
        meshcvt_read_triangles(read, context, take_triangles, &arrays, &options, &report);
    });
    if (arrays.out_of_memory)
        report.status = MESHCVT_OUT_OF_MEMORY;
    const auto count = static_cast<py::ssize_t>(arrays.has_colour.size);
    auto coordinates = array_over<float>(arrays.coordinates, {count, 3, 3});
    auto colours = array_over<float>(arrays.colours, {count, 3});
    auto has_colour = array_over<bool>(arrays.has_colour, {count});
    raise_kept_error(calls);
    return py::make_tuple(report_tuple(report, read_error), coordinates, colours, has_colour);
}

using FloatArray = py::array_t<float, py::array::c_style>;
using BoolArray = py::array_t<bool, py::array::c_style>;

// Writes the triangles in runs alike in having a colour or not, the
// colour first on those that have one; the counts add up over the runs.
void write_runs(const float* coordinates, const float* colours, const bool* has_colour,
                std::size_t count, meshcvt_write_fn write, void* context,
                const meshcvt_options& options, meshcvt_report& total)
{
    const auto coloured_at = [&](std::size_t i) {
        return colours != nullptr && (has_colour == nullptr || has_colour[i]);
    };
    std::size_t first = 0;
    while (first < count && total.status == MESHCVT_COMPLETED) {
        const bool coloured = coloured_at(first);
        std::size_t end = first + 1;
        while (end < count && coloured_at(end) == coloured)
            ++end;
        meshcvt_report run = MESHCVT_REPORT_INIT;
        meshcvt_write_triangles(coordinates + first * coordinate_count,
                                coloured ? colours + first * colour_count : nullptr, end - first,
                                write, context, &options, &run);
        total.status = run.status;
        total.system_error = run.system_error;
        total.raw_lines_written += run.raw_lines_written;
        total.colour_warning |= run.colour_warning;
        first = end;
    }
}

// RAW text for the triangles to a file descriptor (an int) or a file
// object; returns the report and the bytes that whole writes put in a
// descriptor's file, to which a failed write is cut back.
py::tuple write_triangles(const FloatArray& coordinates, const std::optional<FloatArray>& colours,
                          const std::optional<BoolArray>& has_colour, py::object target,
                          unsigned threads)
{
    PythonCalls calls{py::none()};
    const meshcvt_options options = options_for(calls, colours.has_value(), threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    const auto count = static_cast<std::size_t>(coordinates.shape(0));
    const float* colour_values = colours ? colours->data() : nullptr;
    const bool* selected = has_colour ? has_colour->data() : nullptr;
    const auto write = [&](meshcvt_write_fn sink, void* context) {
        py::gil_scoped_release unlocked;
        write_runs(coordinates.data(), colour_values, selected, count, sink, context, options,
                   report);
    };
    std::uint64_t bytes_written = 0;
    int write_error = 0;
    if (py::isinstance<py::int_>(target)) {
        Descriptor file{target.cast<int>(), calls};
        write(write_descriptor, &file);
        bytes_written = file.bytes_written;
        write_error = file.error;
    } else {
        FileObject file{calls, target};
        write(write_file_object, &file);
    }
    raise_kept_error(calls);
    return py::make_tuple(report_tuple(report, write_error), bytes_written);
}

}  // namespace

PYBIND11_MODULE(_meshcvt, module)
{
    module.doc() = "libmeshcvt's calls for the meshcvt package; use meshcvt, not this.";
    module.attr("VERSION") = MESHCVT_VERSION_STRING;
    module.def("library_version", [] { return std::string(meshcvt_version_string()); },
               "The version of libmeshcvt linked in.");
    module.def(
        "status_name", [](int status) { return meshcvt_status_name(meshcvt_status(status)); },
        "A status's name, such as 'same_file'.");
    module.def(
        "status_message",
        [](int status) { return meshcvt_status_message(meshcvt_status(status)); },
        "A status's message as the program words it.");
    module.def("convert_file", convert_file, "Converts a TXT file into a RAW file.",
               py::arg("input"), py::arg("output"), py::arg("colour"), py::arg("threads"),
               py::arg("progress"));
    module.def("convert_source", convert_source,
               "The RAW text of a buffer, a file descriptor or a file object.", py::arg("source"),
               py::arg("colour"), py::arg("threads"), py::arg("progress"));
    module.def("read_triangles", read_triangles,
               "The triangles of a buffer, a file descriptor or a file object.",
               py::arg("source"), py::arg("threads"), py::arg("progress"));
    module.def("write_triangles", write_triangles,
               "RAW text for triangles, to a file descriptor or a file object.",
               py::arg("coordinates"), py::arg("colours"), py::arg("has_colour"),
               py::arg("target"), py::arg("threads"));
}
