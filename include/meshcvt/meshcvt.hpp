// libmeshcvt for C++17: header-only conveniences over the C interface in
// meshcvt.h, so that no C++ type crosses the library's boundary and any C++
// standard library works with it (libstdc++, libc++, either ABI).
//
// An exception thrown by a function the caller gives (progress, a source,
// a sink, a taker of triangles) is caught at the boundary, cancels the
// conversion, and is thrown again once its threads are joined and its files
// closed. Nothing else throws, except std::bad_alloc from the containers
// these conveniences fill.
#pragma once

#include <meshcvt/meshcvt.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace meshcvt {

constexpr int coordinate_count = 9;
constexpr int colour_count = 3;
constexpr int triangle_value_count = coordinate_count + colour_count;

// The numbers of one TXT line in the order they stand on it: three corners
// of three coordinates each, then the colour as red, green and blue.
struct TriangleValues {
    float values[12];
};

// Scans the numbers at the start of one line (see meshcvt_scan_txt_line).
inline int scan_txt_line(std::string_view text, TriangleValues& triangle)
{
    return meshcvt_scan_txt_line(text.data(), text.data() + text.size(), triangle.values);
}

constexpr std::size_t raw_line_size = MESHCVT_RAW_LINE_MAX;

// Writes one RAW line at `out`, which has room for raw_line_size characters,
// and returns its end: the coordinates, or with `with_colour` the colour
// first (see meshcvt_format_raw_line).
inline char* format_raw_line(char* out, const TriangleValues& triangle, bool with_colour)
{
    const int count = with_colour ? triangle_value_count : coordinate_count;
    return meshcvt_format_raw_line(out, out + raw_line_size, triangle.values, count, with_colour);
}

enum class Outcome {
    completed = MESHCVT_COMPLETED,
    input_not_opened = MESHCVT_INPUT_NOT_OPENED,
    same_file = MESHCVT_SAME_FILE,
    would_overwrite_txt = MESHCVT_WOULD_OVERWRITE_TXT,
    output_not_opened = MESHCVT_OUTPUT_NOT_OPENED,
    read_failed = MESHCVT_READ_FAILED,
    write_failed = MESHCVT_WRITE_FAILED,
    out_of_memory = MESHCVT_OUT_OF_MEMORY,
    cancelled = MESHCVT_CANCELLED,
    invalid_argument = MESHCVT_INVALID_ARGUMENT,
};

// "would_overwrite_txt", and the program's "Output would overwrite TXT file".
inline const char* outcome_name(Outcome outcome)
{
    return meshcvt_status_name(static_cast<meshcvt_status>(outcome));
}
inline const char* outcome_message(Outcome outcome)
{
    return meshcvt_status_message(static_cast<meshcvt_status>(outcome));
}

struct Options {
    bool colour = false;   // the colour first on each line that has one
    unsigned threads = 0;  // 1 to 8, or 0: as many as the input pays for (see meshcvt.h)
    // When set, called on the calling thread at least once per block of
    // input with the lines and bytes read so far, and once more after a read
    // that fails; false cancels, then too (see meshcvt_progress_fn).
    std::function<bool(std::uint64_t lines_read, std::uint64_t bytes_read)> progress;
};

// The warnings of a completed call (see meshcvt_warning).
enum class Warning {
    colour = MESHCVT_WARNING_COLOUR,              // a colour written lies outside -0.01 to 1.01
    no_triangles = MESHCVT_WARNING_NO_TRIANGLES,  // no RAW line or triangle came of the input
};

// The warning as the program prints it, its line ends included.
inline const char* warning_message(Warning warning)
{
    return meshcvt_warning_message(static_cast<meshcvt_warning>(warning));
}

struct Report {
    Outcome outcome = Outcome::completed;
    int system_error = 0;  // errno of the system call that failed, or 0
    std::uint64_t lines_read = 0;
    std::uint64_t bytes_read = 0;
    std::uint64_t raw_lines_written = 0;  // whole RAW lines in the output as it is left
    bool colour_warning = false;  // with `colour`: a colour written lies outside -0.01 to 1.01
    unsigned warnings = 0;        // the Warning bits of a completed call
    // Where the input strays, by line numbers from 1, 0 when there is none
    // (see meshcvt_report).
    std::uint64_t skipped_lines = 0;
    std::uint64_t first_skipped_line = 0;
    std::uint64_t first_colour_warning_line = 0;

    const char* message() const { return outcome_message(outcome); }
    bool has(Warning warning) const { return (warnings & static_cast<unsigned>(warning)) != 0; }
};

// The name of the RAW file that the program writes for an input name (see
// meshcvt_raw_name); empty for a name that names no file.
inline std::string raw_name(const std::string& input_name)
{
    std::string name(meshcvt_raw_name(input_name.c_str(), nullptr, 0), '\0');
    meshcvt_raw_name(input_name.c_str(), name.data(), name.size() + 1);
    return name;
}

// Where the input strays, in words, each sentence on a line of its own
// ending in '\n'; empty when it strays nowhere (see meshcvt_strays_text).
inline std::string strays_text(const Report& report)
{
    meshcvt_report lines = MESHCVT_REPORT_INIT;
    lines.skipped_lines = report.skipped_lines;
    lines.first_skipped_line = report.first_skipped_line;
    lines.first_colour_warning_line = report.first_colour_warning_line;
    std::string text(meshcvt_strays_text(&lines, nullptr, 0), '\0');
    meshcvt_strays_text(&lines, text.data(), text.size() + 1);
    return text;
}

// The library's version as it was built, "MAJOR.MINOR.PATCH".
inline const char* version() { return meshcvt_version_string(); }

// Triangles as values: 9 coordinates each; 3 colour values each, or none
// at all; and whether each has its colour, one for each, or none when every
// triangle has its colour (or there are no colours). read_triangles fills
// all three, a triangle whose line had no colour with colour 0.
struct Triangles {
    std::vector<float> coordinates;
    std::vector<float> colours;
    std::vector<unsigned char> has_colour;

    std::size_t size() const { return coordinates.size() / coordinate_count; }
};

}  // namespace meshcvt

#include <meshcvt/meshcvt_detail.hpp>

namespace meshcvt {

// Converts the TXT file `input_name` into the RAW file `output_name`, the
// names taken as given (see meshcvt_convert_file).
inline Report convert_file(const char* input_name, const char* output_name,
                           const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_convert_file(input_name, output_name, &c_options, &report);
    return detail::finish(call, report);
}

// Converts from `read(char* buffer, std::size_t capacity)`, which returns a
// byte count (0 at the end, negative on failure), to `write(const char*
// data, std::size_t size)`, which returns whether it took the bytes (see
// meshcvt_convert_stream).
template <typename Read, typename Write,
          std::enable_if_t<detail::is_source<Read> && detail::is_sink<Write>, int> = 0>
Report convert_stream(Read&& read, Write&& write, const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    detail::Source<std::remove_reference_t<Read>> source{call, read};
    detail::Sink<std::remove_reference_t<Write>> sink{call, write};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_convert_stream(source.run, &source, sink.run, &sink, &c_options, &report);
    return detail::finish(call, report);
}

// The same between C++ streams; a stream that goes bad fails the call.
inline Report convert_stream(std::istream& txt, std::ostream& raw, const Options& options = {})
{
    return convert_stream(
        detail::StreamSource{txt},
        [&raw](const char* data, std::size_t size) {
            return static_cast<bool>(raw.write(data, static_cast<std::streamsize>(size)));
        },
        options);
}

// Converts the text that `read(char* buffer, std::size_t capacity)` gives
// (as for convert_stream) into the RAW file `output_name`, opened as
// convert_file opens its output; `input_name`, or nullptr, names the file
// the text comes from, which the output may not be under any name (see
// meshcvt_convert_stream_file).
template <typename Read, std::enable_if_t<detail::is_source<Read>, int> = 0>
Report convert_stream_file(Read&& read, const char* input_name, const char* output_name,
                           const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    detail::Source<std::remove_reference_t<Read>> source{call, read};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_convert_stream_file(source.run, &source, input_name, output_name, &c_options,
                                &report);
    return detail::finish(call, report);
}

// The same from a C++ stream; a stream that goes bad fails the call.
inline Report convert_stream_file(std::istream& txt, const char* input_name,
                                  const char* output_name, const Options& options = {})
{
    return convert_stream_file(detail::StreamSource{txt}, input_name, output_name, options);
}

// The same conversion from TXT text in memory to RAW text in memory: `raw`
// is replaced by the RAW text. write_failed when `raw` could not grow (it
// then holds the whole lines converted before); invalid_argument when `txt`
// views `raw`'s memory.
inline Report convert_text(std::string_view txt, std::string& raw, const Options& options = {})
{
    if (detail::overlaps(txt, raw))
        return detail::invalid_argument();
    raw.clear();
    return convert_stream(detail::TextSource{txt}, detail::TextSink{raw}, options);
}

// The triangles of a TXT source (see meshcvt_read_triangles), handed to
// `take(const float* coordinates, const float* colours, const unsigned
// char* has_colour, std::size_t count)` in batches; a `take` that returns
// bool cancels with false.
template <typename Read, typename Take,
          std::enable_if_t<detail::is_source<Read> && detail::is_taker<Take>, int> = 0>
Report read_triangles(Read&& read, Take&& take, const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    detail::Source<std::remove_reference_t<Read>> source{call, read};
    struct Taker {
        detail::Call& call;
        std::remove_reference_t<Take>& take;

        static int run(void* context, const float* coordinates, const float* colours,
                       const unsigned char* has_colour, std::size_t count)
        {
            auto& self = *static_cast<Taker*>(context);
            using Result = decltype(self.take(coordinates, colours, has_colour, count));
            return self.call.guard([&] {
                if constexpr (std::is_same_v<Result, bool>)
                    return self.take(coordinates, colours, has_colour, count) ? 0 : 1;
                else
                    return self.take(coordinates, colours, has_colour, count), 0;
            });
        }
    } taker{call, take};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_read_triangles(source.run, &source, taker.run, &taker, &c_options, &report);
    return detail::finish(call, report);
}

// The triangles of TXT text in memory, appended to `triangles`.
inline Report read_triangles(std::string_view txt, Triangles& triangles,
                             const Options& options = {})
{
    return read_triangles(
        detail::TextSource{txt},
        [&triangles](const float* coordinates, const float* colours,
                     const unsigned char* has_colour, std::size_t count) {
            triangles.coordinates.insert(triangles.coordinates.end(), coordinates,
                                         coordinates + count * coordinate_count);
            triangles.colours.insert(triangles.colours.end(), colours,
                                     colours + count * colour_count);
            triangles.has_colour.insert(triangles.has_colour.end(), has_colour, has_colour + count);
        },
        options);
}

// RAW text for `count` triangles (see meshcvt_write_triangles2): 9
// coordinates each, 3 colour values each in `colours` or none (NULL), and
// whether each has its colour in `has_colour` (NULL: all do, when there
// are colours); to `write(const char* data, std::size_t size)`, which
// returns whether it took the bytes.
template <typename Write, std::enable_if_t<detail::is_sink<Write>, int> = 0>
Report write_triangles(const float* coordinates, const float* colours,
                       const unsigned char* has_colour, std::size_t count, Write&& write,
                       const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    const meshcvt_triangles triangles = detail::c_triangles(coordinates, colours, has_colour, count);
    detail::Sink<std::remove_reference_t<Write>> sink{call, write};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_write_triangles2(&triangles, sink.run, &sink, &c_options, &report);
    return detail::finish(call, report);
}

// The same, every triangle with its colour when `colours` is given.
template <typename Write, std::enable_if_t<detail::is_sink<Write>, int> = 0>
Report write_triangles(const float* coordinates, const float* colours, std::size_t count,
                       Write&& write, const Options& options = {})
{
    return write_triangles(coordinates, colours, nullptr, count, std::forward<Write>(write),
                           options);
}

// RAW text for `triangles` into `raw`, which is replaced: as a conversion
// writes their lines, the colour first on those whose line had one when
// `colour` is set. write_failed when `raw` could not grow.
inline Report write_triangles(const Triangles& triangles, std::string& raw,
                              const Options& options = {})
{
    if (!detail::whole(triangles))
        return detail::invalid_argument();
    raw.clear();
    return write_triangles(triangles.coordinates.data(), detail::colours_of(triangles),
                           detail::has_colour_of(triangles), triangles.size(),
                           detail::TextSink{raw}, options);
}

// RAW text for `triangles` into the file `output_name`, taken as given and
// opened as convert_file opens its output (see
// meshcvt_write_triangles_file).
inline Report write_triangles_file(const Triangles& triangles, const char* output_name,
                                   const Options& options = {})
{
    if (!detail::whole(triangles))
        return detail::invalid_argument();
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    const meshcvt_triangles c_triangles =
        detail::c_triangles(triangles.coordinates.data(), detail::colours_of(triangles),
                            detail::has_colour_of(triangles), triangles.size());
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_write_triangles_file(&c_triangles, output_name, &c_options, &report);
    return detail::finish(call, report);
}

}  // namespace meshcvt
