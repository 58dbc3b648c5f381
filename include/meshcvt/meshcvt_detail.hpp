// The C++ header's workings (meshcvt.hpp includes it): what carries a
// call's C++ functions and exceptions across the C interface. Nothing here
// is for a program to call.
#pragma once

#include <meshcvt/meshcvt.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace meshcvt {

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
    result.warnings = report.warnings;
    result.skipped_lines = report.skipped_lines;
    result.first_skipped_line = report.first_skipped_line;
    result.first_colour_warning_line = report.first_colour_warning_line;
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

// A C++ stream as a source; one that goes bad fails the read.
struct StreamSource {
    std::istream& stream;

    std::ptrdiff_t operator()(char* buffer, std::size_t capacity)
    {
        stream.read(buffer, static_cast<std::streamsize>(capacity));
        return stream.bad() ? -1 : static_cast<std::ptrdiff_t>(stream.gcount());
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

inline meshcvt_triangles c_triangles(const float* coordinates, const float* colours,
                                     const unsigned char* has_colour, std::size_t count)
{
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    triangles.count = count;
    triangles.coordinates = coordinates;
    triangles.colours = colours;
    triangles.has_colour = has_colour;
    return triangles;
}

// Whether a Triangles holds each of its arrays whole for size() triangles,
// or, for colours and has_colour, empty.
inline bool whole(const Triangles& triangles)
{
    const std::size_t count = triangles.size();
    return triangles.coordinates.size() == count * coordinate_count &&
           (triangles.colours.empty() || triangles.colours.size() == count * colour_count) &&
           (triangles.has_colour.empty() || triangles.has_colour.size() == count);
}

// Its colours and has_colour as the C interface takes them: NULL for none.
inline const float* colours_of(const Triangles& triangles)
{
    return triangles.colours.empty() ? nullptr : triangles.colours.data();
}
inline const unsigned char* has_colour_of(const Triangles& triangles)
{
    return triangles.has_colour.empty() ? nullptr : triangles.has_colour.data();
}

inline Report invalid_argument()
{
    Report report;
    report.outcome = Outcome::invalid_argument;
    return report;
}

}  // namespace detail

}  // namespace meshcvt
