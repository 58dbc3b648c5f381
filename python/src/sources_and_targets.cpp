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

constexpr std::size_t first_piece = std::size_t{1} << 20;
constexpr std::size_t largest_piece = std::size_t{16} << 20;
constexpr std::size_t piece_growth = 4;

// The object's call that reads a piece: readinto (into a bytearray), or
// read; on a stream that cannot seek (a pipe, a socket), readinto1 or read1
// where it has them, which return what one read of the stream gives rather
// than wait for the piece to fill.
const char* piece_call(const py::object& object)
{
    bool can_seek = true;
    if (py::hasattr(object, "seekable"))
        can_seek = py::bool_(object.attr("seekable")());
    const bool into = py::hasattr(object, "readinto");
    if (!can_seek && py::hasattr(object, into ? "readinto1" : "read1"))
        return into ? "readinto1" : "read1";
    return into ? "readinto" : "read";
}

// Keeps the bytes of what read returned, no more than `wanted`.
std::size_t hold_returned(FileObject& file, const py::object& got, std::size_t wanted,
                          const char* call)
{
    if (got.is_none())
        throw py::value_error(std::string(call) +
                              " returned None: a file object that blocks is needed");
    if (PyUnicode_Check(got.ptr()))
        throw py::type_error(std::string(call) +
                             " must return bytes: open the file in binary mode, with 'rb'");
    if (!PyObject_CheckBuffer(got.ptr()))
        throw py::type_error(std::string(call) + " must return bytes, not " +
                             std::string(py::str(got.get_type().attr("__name__"))));
    const BufferView bytes(got);
    if (bytes.size() > wanted)
        throw py::value_error(std::string(call) + " returned more bytes than were asked for");
    file.held.assign(bytes.data(), bytes.data() + bytes.size());
    return bytes.size();
}

// The bytes that one call put in the bytearray or returned, as many as it
// says, no more than `wanted`.
std::size_t read_into_held(FileObject& file, std::size_t wanted)
{
    if (file.read_call == nullptr)
        file.read_call = piece_call(file.object);
    const char* call = file.read_call;
    if (call[4] != 'i')  // read or read1
        return hold_returned(file, file.object.attr(call)(wanted), wanted, call);
    if (!file.buffer || static_cast<std::size_t>(PyByteArray_GET_SIZE(file.buffer.ptr())) != wanted)
        file.buffer = py::reinterpret_steal<py::object>(
            PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(wanted)));
    if (!file.buffer)
        throw py::error_already_set();
    std::size_t count = count_returned(file.object.attr(call)(file.buffer), call, wanted);
    // The object may have resized the bytearray it was given.
    count = std::min(count, static_cast<std::size_t>(PyByteArray_GET_SIZE(file.buffer.ptr())));
    const char* bytes = PyByteArray_AS_STRING(file.buffer.ptr());
    file.held.assign(bytes, bytes + count);
    return count;
}

}  // namespace

bool read_next_piece(FileObject& file)
{
    file.held.clear();
    file.held_from = 0;
    return run_python(file.calls, [&] {
        const std::size_t wanted = file.piece == 0 ? first_piece : file.piece;
        const bool full = read_into_held(file, wanted) == wanted;
        file.piece = full ? std::min(wanted * piece_growth, largest_piece) : wanted;
    });
}

std::ptrdiff_t give_held(FileObject& file, char* buffer, std::size_t capacity)
{
    const std::size_t count = std::min(capacity, file.held.size() - file.held_from);
    std::memcpy(buffer, file.held.data() + file.held_from, count);
    file.held_from += count;
    return static_cast<std::ptrdiff_t>(count);
}

bool holds_nothing(const FileObject& file) { return file.held_from == file.held.size(); }

namespace {

// Writes what `held` holds, with the GIL; false when Python raised.
bool write_held(FileObject& file)
{
    const bool ran = run_python(file.calls, [&] {
        const std::size_t size = file.held.size();
        const py::memoryview piece(py::bytes(file.held.data(), size));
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
    file.held.clear();
    file.piece = std::min(file.piece * piece_growth, largest_piece);
    return ran;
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
    if (holds_nothing(file) && !read_next_piece(file))
        return -1;
    return give_held(file, buffer, capacity);
}

int write_file_object(void* context, const char* data, std::size_t size)
{
    auto& file = *static_cast<FileObject*>(context);
    if (file.piece == 0)
        file.piece = first_piece;
    file.held.insert(file.held.end(), data, data + size);
    return file.held.size() < file.piece || write_held(file) ? 0 : 1;
}

int finish_file_object_writes(FileObject& file)
{
    return file.held.empty() || write_held(file) ? 0 : 1;
}

}  // namespace meshcvt::python
