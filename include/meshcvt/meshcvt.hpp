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
    unsigned threads = 0;  // 1 to 8, or 0: one for each processor, up to 8
    // When set, called on the calling thread at least once per block of
    // input with the lines and bytes read so far; false cancels.
    std::function<bool(std::uint64_t lines_read, std::uint64_t bytes_read)> progress;
};

struct Report {
    Outcome outcome = Outcome::completed;
    int system_error = 0;  // errno of the system call that failed, or 0
    std::uint64_t lines_read = 0;
    std::uint64_t bytes_read = 0;
    std::uint64_t raw_lines_written = 0;  // whole RAW lines in the output as it is left
    bool colour_warning = false;  // with `colour`: a colour written lies outside -0.01 to 1.01

    const char* message() const { return outcome_message(outcome); }
};

// The library's version as it was built, "MAJOR.MINOR.PATCH".
inline const char* version() { return meshcvt_version_string(); }

// Triangles read from TXT text: 9 coordinates and 3 colour values each, and
// whether each one's line had a colour.
struct Triangles {
    std::vector<float> coordinates;
    std::vector<float> colours;
    std::vector<unsigned char> has_colour;

    std::size_t size() const { return has_colour.size(); }
};

namespace detail {

// What one call's C functions reach: the caller's functions, and the first
// exception one of them threw.
struct Call {
    const Options* options;
    std::exception_ptr error;

    // Runs `function`; an exception is kept, and cancels (non-zero).
    template <typename Function>
    int guard(Function&& function)
    {
        if (error)
            return 1;
        try {
            return std::forward<Function>(function)();
        } catch (...) {
            error = std::current_exception();
            return 1;
        }
    }
};

inline int call_progress(void* context, std::uint64_t lines_read, std::uint64_t bytes_read)
{
    Call& call = *static_cast<Call*>(context);
    return call.guard([&] { return call.options->progress(lines_read, bytes_read) ? 0 : 1; });
}

inline meshcvt_options c_options(Call& call)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = call.options->colour;
    options.threads = call.options->threads;
    if (call.options->progress) {
        options.progress = call_progress;
        options.progress_context = &call;
    }
    return options;
}

// The report of a finished call; an exception a function threw is thrown
// now that the call is over.
inline Report finish(const Call& call, const meshcvt_report& report)
{
    if (call.error)
        std::rethrow_exception(call.error);
    Report result;
    result.outcome = static_cast<Outcome>(report.status);
    result.system_error = report.system_error;
    result.lines_read = report.lines_read;
    result.bytes_read = report.bytes_read;
    result.raw_lines_written = report.raw_lines_written;
    result.colour_warning = report.colour_warning != 0;
    return result;
}

// A source and a sink of the caller's, behind the C functions: `read(buffer,
// capacity)` returns a byte count (0 at the end, negative on failure) and
// `write(data, size)` returns whether it took them.
template <typename Read>
struct Source {
    Call& call;
    Read& read;

    static std::ptrdiff_t run(void* context, char* buffer, std::size_t capacity)
    {
        auto& self = *static_cast<Source*>(context);
        std::ptrdiff_t count = -1;
        self.call.guard([&] {
            count = static_cast<std::ptrdiff_t>(self.read(buffer, capacity));
            return 0;
        });
        return self.call.error ? -1 : count;
    }
};

template <typename Write>
struct Sink {
    Call& call;
    Write& write;

    static int run(void* context, const char* data, std::size_t size)
    {
        auto& self = *static_cast<Sink*>(context);
        return self.call.guard([&] { return self.write(data, size) ? 0 : 1; });
    }
};

// Text in memory as a source.
struct TextSource {
    std::string_view text;

    std::ptrdiff_t operator()(char* buffer, std::size_t capacity)
    {
        const std::size_t count = text.copy(buffer, capacity);
        text.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    }
};

// A string as a sink; one that cannot grow fails the write.
struct TextSink {
    std::string& text;

    bool operator()(const char* data, std::size_t size)
    {
        try {
            text.append(data, size);
            return true;
        } catch (const std::exception&) {  // std::bad_alloc or std::length_error
            return false;
        }
    }
};

inline bool overlaps(std::string_view text, const std::string& other)
{
    const char* begin = other.data();
    const char* end = begin + other.capacity();
    return text.data() < end && begin < text.data() + text.size();
}

// Whether `Read` is a source, `Write` a sink and `Take` a taker of
// triangles, as the templates below take them.
template <typename Read>
constexpr bool is_source = std::is_invocable_v<Read&, char*, std::size_t>;
template <typename Write>
constexpr bool is_sink = std::is_invocable_v<Write&, const char*, std::size_t>;
template <typename Take>
constexpr bool is_taker =
    std::is_invocable_v<Take&, const float*, const float*, const unsigned char*, std::size_t>;

inline Report invalid_argument()
{
    Report report;
    report.outcome = Outcome::invalid_argument;
    return report;
}

}  // namespace detail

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
        [&txt](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
            txt.read(buffer, static_cast<std::streamsize>(capacity));
            return txt.bad() ? -1 : static_cast<std::ptrdiff_t>(txt.gcount());
        },
        [&raw](const char* data, std::size_t size) {
            return static_cast<bool>(raw.write(data, static_cast<std::streamsize>(size)));
        },
        options);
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

// RAW text for `count` triangles (see meshcvt_write_triangles), to
// `write(const char* data, std::size_t size)`, which returns whether it
// took the bytes.
template <typename Write, std::enable_if_t<detail::is_sink<Write>, int> = 0>
Report write_triangles(const float* coordinates, const float* colours, std::size_t count,
                       Write&& write, const Options& options = {})
{
    detail::Call call{&options, nullptr};
    const meshcvt_options c_options = detail::c_options(call);
    detail::Sink<std::remove_reference_t<Write>> sink{call, write};
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_write_triangles(coordinates, colours, count, sink.run, &sink, &c_options, &report);
    return detail::finish(call, report);
}

// RAW text for `triangles` into `raw`, which is replaced: as a conversion
// writes their lines, the colour first on those whose line had one when
// `colour` is set.
inline Report write_triangles(const Triangles& triangles, std::string& raw,
                              const Options& options = {})
{
    raw.clear();
    Report total;
    std::size_t first = 0;
    while (first < triangles.size() && total.outcome == Outcome::completed) {
        // A run of triangles alike in having a colour or not.
        const bool coloured = triangles.has_colour[first] != 0;
        std::size_t end = first + 1;
        while (end < triangles.size() && (triangles.has_colour[end] != 0) == coloured)
            ++end;
        const float* colours = coloured ? triangles.colours.data() + first * colour_count : nullptr;
        const Report run = write_triangles(triangles.coordinates.data() + first * coordinate_count,
                                           colours, end - first, detail::TextSink{raw}, options);
        total.outcome = run.outcome;
        total.system_error = run.system_error;
        total.raw_lines_written += run.raw_lines_written;
        total.colour_warning = total.colour_warning || run.colour_warning;
        first = end;
    }
    return total;
}

}  // namespace meshcvt
