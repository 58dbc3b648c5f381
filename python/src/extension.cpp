// meshcvt._meshcvt, the compiled half of the Python module: runs
// libmeshcvt's calls with the GIL released, feeding them from Python's
// buffers, file descriptors and file objects and back. It reports what
// happened as reports of named fields; the Python half (meshcvt/__init__.py)
// checks the arguments and raises the exceptions. Every rule is the
// library's: the outputs it opens, the warnings it words, the sets it
// writes.
//
// The library calls its functions on the calling thread. Those that touch
// Python take the GIL back for the moment they need it; an exception raised
// in them (by a file object, the progress function, or Ctrl-C's
// KeyboardInterrupt) cancels the call and is raised again once the call has
// ended, its threads joined and its files closed.
//
// Here are the calls and the module; python_calls.h runs Python from the
// library's functions, growing_memory.h and triangle_arrays.h hold what a
// call returns, sources_and_targets.h reads and writes buffers,
// descriptors and file objects, and triangle_batches.h reads a source in
// batches on a thread of its own.
#include "growing_memory.h"
#include "python_calls.h"
#include "sources_and_targets.h"
#include "triangle_arrays.h"
#include "triangle_batches.h"

#include <meshcvt/meshcvt.h>
#include <meshcvt/meshcvt.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // std::optional arguments

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace meshcvt::python {

namespace {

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

py::dict convert_file(const py::bytes& input, const py::bytes& output, bool colour,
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
    return report_fields(report);
}

// The text of a source (a decompressing file object) into the file
// `output`, opened and checked by the library as convert_file opens its
// output; `input` names the file the text comes from, which the output is
// refused to be.
py::dict convert_stream_file(py::object source, const py::bytes& input, const py::bytes& output,
                             bool colour, unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, colour, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    const std::string input_name = input;
    const std::string output_name = output;
    const int read_error = with_source(source, calls, [&](meshcvt_read_fn read, void* context) {
        meshcvt_convert_stream_file(read, context, input_name.c_str(), output_name.c_str(),
                                    &options, &report);
    });
    raise_kept_error(calls);
    return report_fields(report, read_error);
}

int append_output(void* context, const char* data, std::size_t size)
{
    return append(*static_cast<GrowingMemory*>(context), data, size) ? 0 : 1;
}

// The RAW text gathered, as a bytes object: copied a piece at a time, each
// piece freed once copied, so that memory peaks at about the text once.
py::object bytes_of(GrowingMemory& raw)
{
    PyObject* text = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(raw.size));
    if (text == nullptr) {
        release(raw);
        throw py::error_already_set();
    }
    {
        py::gil_scoped_release unlocked;
        move_out(raw, PyBytes_AS_STRING(text));
    }
    return py::reinterpret_steal<py::object>(text);
}

// The report, and the RAW text of a source as bytes (None when the call
// did not complete: a cancelled call returns at once, its text dropped).
py::tuple convert_source(py::object source, bool colour, unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, colour, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    GrowingMemory raw;
    const int read_error = with_source(source, calls, [&](meshcvt_read_fn read, void* context) {
        meshcvt_convert_stream(read, context, append_output, &raw, &options, &report);
    });
    if (report.status == MESHCVT_WRITE_FAILED)  // only memory can fail here
        report.status = MESHCVT_OUT_OF_MEMORY;
    tell_final_progress(calls, report);
    if (calls.error || report.status != MESHCVT_COMPLETED) {
        release(raw);
        raise_kept_error(calls);
        return py::make_tuple(report_fields(report, read_error), py::none());
    }
    return py::make_tuple(report_fields(report, read_error), bytes_of(raw));
}

struct ReadTriangles {
    TriangleArrays arrays;
    bool out_of_memory = false;
};

int take_triangles(void* context, const float* coordinates, const float* colours,
                   const unsigned char* has_colour, std::size_t count)
{
    auto& taken = *static_cast<ReadTriangles*>(context);
    taken.out_of_memory =
        !append_triangles(taken.arrays, coordinates, colours, has_colour, count);
    return taken.out_of_memory ? 1 : 0;
}

// The report and the triangles' arrays (None when the call did not
// complete).
py::tuple read_triangles(py::object source, unsigned threads, py::object progress)
{
    PythonCalls calls(std::move(progress));
    const meshcvt_options options = options_for(calls, false, threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    ReadTriangles taken;
    const int read_error = with_source(source, calls, [&](meshcvt_read_fn read, void* context) {
        meshcvt_read_triangles(read, context, take_triangles, &taken, &options, &report);
    });
    if (taken.out_of_memory)
        report.status = MESHCVT_OUT_OF_MEMORY;
    tell_final_progress(calls, report);
    if (calls.error || report.status != MESHCVT_COMPLETED) {
        release(taken.arrays);
        raise_kept_error(calls);
        return py::make_tuple(report_fields(report, read_error), py::none(), py::none(),
                              py::none());
    }
    py::tuple arrays = numpy_arrays(taken.arrays);
    return py::make_tuple(report_fields(report, read_error), arrays[0], arrays[1], arrays[2]);
}

using BoolArray = py::array_t<bool, py::array::c_style>;

// Points the set's float or double field at a C-contiguous float32 or
// float64 array's values, `columns` a row, as the Python half makes them:
// float64 is rounded by the library a block at a time, never copied whole.
void point_at(const py::array& values, std::size_t rows, py::ssize_t columns,
              const float*& floats, const double*& doubles)
{
    const bool is_float = values.dtype().kind() == 'f';
    if (!is_float || (values.itemsize() != 4 && values.itemsize() != 8) ||
        (values.flags() & py::array::c_style) == 0 || values.ndim() != 2 ||
        static_cast<std::size_t>(values.shape(0)) != rows || values.shape(1) != columns)
        throw py::type_error("values must be C-contiguous float32 or float64, " +
                             std::to_string(columns) + " a triangle");
    if (values.itemsize() == 4)
        floats = static_cast<const float*>(values.data());
    else
        doubles = static_cast<const double*>(values.data());
}

// The set as the library takes it; numpy's bool is a byte of 0 or 1.
meshcvt_triangles triangle_set(const py::array& coordinates, const std::optional<py::array>& colours,
                               const std::optional<BoolArray>& has_colour)
{
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = coordinates.ndim() == 2 ? static_cast<std::size_t>(coordinates.shape(0)) : 0;
    point_at(coordinates, set.count, 9, set.coordinates, set.double_coordinates);
    if (colours)
        point_at(*colours, set.count, 3, set.colours, set.double_colours);
    static_assert(sizeof(bool) == 1);
    if (has_colour) {
        if (static_cast<std::size_t>(has_colour->size()) != set.count)
            throw py::value_error("has_colour must hold a flag a triangle");
        set.has_colour = reinterpret_cast<const unsigned char*>(has_colour->data());
    }
    return set;
}

// RAW text for the triangles to a file descriptor (an int) or a file
// object; returns the report and the bytes that whole writes put in a
// descriptor's file, to which a failed write is cut back.
py::tuple write_triangles(const py::array& coordinates, const std::optional<py::array>& colours,
                          const std::optional<BoolArray>& has_colour, py::object target,
                          unsigned threads)
{
    PythonCalls calls{py::none()};
    const meshcvt_options options = options_for(calls, colours.has_value(), threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    const meshcvt_triangles set = triangle_set(coordinates, colours, has_colour);
    const auto write = [&](meshcvt_write_fn sink, void* context) {
        py::gil_scoped_release unlocked;
        meshcvt_write_triangles2(&set, sink, context, &options, &report);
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
        if (report.status == MESHCVT_COMPLETED && finish_file_object_writes(file) != 0)
            report.status = MESHCVT_WRITE_FAILED;
    }
    raise_kept_error(calls);
    return py::make_tuple(report_fields(report, write_error), bytes_written);
}

// RAW text for the triangles into the file `output`, opened, checked and
// removed when cancelled by the library, as a conversion's output is.
py::dict write_triangles_file(const py::array& coordinates,
                              const std::optional<py::array>& colours,
                              const std::optional<BoolArray>& has_colour, const py::bytes& output,
                              unsigned threads)
{
    PythonCalls calls{py::none()};
    const meshcvt_options options = options_for(calls, colours.has_value(), threads);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    const meshcvt_triangles set = triangle_set(coordinates, colours, has_colour);
    const std::string output_name = output;
    {
        py::gil_scoped_release unlocked;
        meshcvt_write_triangles_file(&set, output_name.c_str(), &options, &report);
    }
    raise_kept_error(calls);
    return report_fields(report);
}

}  // namespace

}  // namespace meshcvt::python

PYBIND11_MODULE(_meshcvt, module)
{
    using namespace meshcvt::python;
    module.doc() = "libmeshcvt's calls for the meshcvt package; use meshcvt, not this.";
    module.attr("VERSION") = MESHCVT_VERSION_STRING;
    module.attr("WARNING_COLOUR") = static_cast<int>(MESHCVT_WARNING_COLOUR);
    module.attr("WARNING_NO_TRIANGLES") = static_cast<int>(MESHCVT_WARNING_NO_TRIANGLES);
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
    module.def("convert_stream_file", convert_stream_file,
               "Converts a source's text into a RAW file, refusing the file it comes from.",
               py::arg("source"), py::arg("input"), py::arg("output"), py::arg("colour"),
               py::arg("threads"), py::arg("progress"));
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
    module.def("write_triangles_file", write_triangles_file,
               "RAW text for triangles, into a named file.", py::arg("coordinates"),
               py::arg("colours"), py::arg("has_colour"), py::arg("output"), py::arg("threads"));
    py::class_<BatchReading>(module, "BatchReading",
                             "The triangles of a source in batches, read on a thread of its own.")
        .def(py::init<py::object, std::size_t, unsigned, py::object>(), py::arg("source"),
             py::arg("batch"), py::arg("threads"), py::arg("progress"))
        .def("next", next_batch, "The next batch's arrays, or None at the end.")
        .def("close", close_batches, "Stops the reading and frees what it holds.")
        .def("finish", finish_batches, "The report, once next has given None.");
    module.def(
        "warning_message",
        [](unsigned warning) -> py::object {
            const char* text = meshcvt_warning_message(meshcvt_warning(warning));
            return text != nullptr ? py::object(py::str(text)) : py::object(py::none());
        },
        "A warning's text as the program prints it, or None.");
    module.def(
        "strays_text",
        [](std::uint64_t skipped_lines, std::uint64_t first_skipped_line,
           std::uint64_t first_colour_warning_line) {
            meshcvt::Report report;
            report.skipped_lines = skipped_lines;
            report.first_skipped_line = first_skipped_line;
            report.first_colour_warning_line = first_colour_warning_line;
            return meshcvt::strays_text(report);
        },
        "Where an input strays, in the library's words, a sentence a line.",
        py::arg("skipped_lines"), py::arg("first_skipped_line"),
        py::arg("first_colour_warning_line"));
}
