// What a call reads and writes: a bytes-like object's memory, a file
// descriptor or a file object, each with the read or write function that
// the library calls with it as its context.
#pragma once

#include "python_calls.h"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace py = pybind11;

namespace meshcvt::python {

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

// Copies the next bytes of a MemorySource.
std::ptrdiff_t read_memory(void* context, char* buffer, std::size_t capacity);

// A file that Python opened; read and written without the GIL.
struct Descriptor {
    int fd;
    PythonCalls& calls;
    int error = 0;                    // errno of the call that failed
    std::uint64_t bytes_written = 0;  // by whole writes, for cutting back
};

// Reads from a Descriptor once it has input, checking for Ctrl-C while it
// has none; -1 when the read failed (its errno in `error`) or Python raised.
std::ptrdiff_t read_descriptor(void* context, char* buffer, std::size_t capacity);

// Writes all of `data` to a Descriptor; 1 when a write failed, its errno in
// `error`.
int write_descriptor(void* context, const char* data, std::size_t size);

// A binary file object: its readinto or its read, and its write. Each call
// of them takes the GIL, which another Python thread may hold for its
// switch interval (and a file's readinto lets go of it and takes it again),
// so they are called in large pieces: a piece starts at 1 MiB and grows
// fourfold, up to 16 MiB, each time one comes back full (a pipe or a
// socket gives what it has, and is not waited on to fill a piece).
struct FileObject {
    PythonCalls& calls;
    py::object object;
    py::object buffer{};      // the bytearray given to readinto
    std::vector<char> held{};  // bytes read and not yet given, or to be written
    std::size_t held_from = 0;
    std::size_t piece = 0;     // the size of the next read or write
    const char* read_call = nullptr;  // the object's call that reads, once chosen
};

// Reads with readinto, into a bytearray of the call's own (Python code may
// keep what it is given), or with read, a piece at a time, and gives the
// library what it asks for from the piece.
std::ptrdiff_t read_file_object(void* context, char* buffer, std::size_t capacity);

// The steps of read_file_object, for a reader on another thread: whether
// the piece held is all given; the next piece read, with the GIL (false
// when Python raised, the exception kept); the held bytes given.
bool holds_nothing(const FileObject& file);
bool read_next_piece(FileObject& file);
std::ptrdiff_t give_held(FileObject& file, char* buffer, std::size_t capacity);

// Gathers the library's lines into pieces and writes each through the
// object's write, which may take only part (a raw file): the rest is
// written again. It gets views of a bytes object, which it may keep.
int write_file_object(void* context, const char* data, std::size_t size);

// Writes what write_file_object still holds, once the call has ended: 1
// when the write raised, the exception kept.
int finish_file_object_writes(FileObject& file);

}  // namespace meshcvt::python
