#include "sources_and_targets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace meshcvt::python {

namespace {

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

}  // namespace

std::ptrdiff_t read_memory(void* context, char* buffer, std::size_t capacity)
{
    auto& source = *static_cast<MemorySource*>(context);
    const std::size_t count = std::min(capacity, source.size - source.offset);
    std::memcpy(buffer, source.data + source.offset, count);
    source.offset += count;
    return static_cast<std::ptrdiff_t>(count);
}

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
                throw py::type_error(
                    "read must return bytes: open the file in binary mode, with 'rb'");
            count = static_cast<std::size_t>(PyBytes_GET_SIZE(got.ptr()));
            if (count > wanted)
                throw py::value_error("read returned more bytes than were asked for");
            std::memcpy(buffer, PyBytes_AS_STRING(got.ptr()), count);
        }
    });
    return ran ? static_cast<std::ptrdiff_t>(count) : -1;
}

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

}  // namespace meshcvt::python
