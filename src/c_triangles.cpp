// The C interface's calls on triangles and single lines (meshcvt.h): RAW
// text for a triangle set, to a sink or a named file, and one line scanned
// or written, each by the conversion's own rules.
#include <meshcvt/meshcvt.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "block_conversion.h"
#include "c_calls.h"
#include "conversion.h"
#include "run_files.h"
#include "text_io.h"
#include "triangle_format.h"
#include "triangle_writing.h"

namespace meshcvt::core {

namespace {

// The smallest set a caller may give: the fields before the doubles.
constexpr std::size_t smallest_set_size = offsetof(meshcvt_triangles, double_coordinates);

// Whether the caller's struct, of `size` bytes, holds the field at
// `offset` whole; a field it does not hold is null.
constexpr bool holds_field(std::size_t size, std::size_t offset)
{
    return size >= offset + sizeof(const double*);
}

// The set as the caller gives it, when it is one that can be taken: a
// struct of the smallest size or larger (up to what any version could
// have), each of its arrays given once, as floats or as doubles, and its
// coordinates there for its count.
bool read_triangle_set(const meshcvt_triangles* given, TriangleSet& set)
{
    if (given == nullptr || !struct_size_fits(given->size, smallest_set_size))
        return false;
    set = {given->count, given->coordinates, given->colours, given->has_colour, nullptr, nullptr};
    if (holds_field(given->size, offsetof(meshcvt_triangles, double_coordinates)))
        set.double_coordinates = given->double_coordinates;
    if (holds_field(given->size, offsetof(meshcvt_triangles, double_colours)))
        set.double_colours = given->double_colours;
    if ((set.coordinates != nullptr && set.double_coordinates != nullptr) ||
        (set.colours != nullptr && set.double_colours != nullptr))
        return false;
    const bool doubles = set.double_coordinates != nullptr || set.double_colours != nullptr;
    const std::size_t value_size = doubles ? sizeof(double) : sizeof(float);
    const std::size_t largest_count = SIZE_MAX / (value_size * triangle_value_count);
    const bool has_coordinates = set.coordinates != nullptr || set.double_coordinates != nullptr;
    return (has_coordinates || set.count == 0) && set.count <= largest_count;
}

// Writes a checked set to the run's open output, and ends the run.
meshcvt_report write_set(ConversionRun& run, const TriangleSet& set, const meshcvt_options& options,
                         const char* output_name)
{
    meshcvt_report report = write_triangle_set(run, set, options);
    if (output_name != nullptr)
        remove_cancelled_output(run, output_name, report);
    finish_conversion(run, report);
    return report;
}

}  // namespace

}  // namespace meshcvt::core

using namespace meshcvt::core;

meshcvt_status meshcvt_write_triangles2(const meshcvt_triangles* triangles, meshcvt_write_fn write,
                                        void* write_context, const meshcvt_options* given,
                                        meshcvt_report* target)
{
    meshcvt_options options;
    TriangleSet set{};
    if (!read_triangle_set(triangles, set) || write == nullptr ||
        !valid_call(given, target, options))
        return invalid_argument(target);
    ConversionRun run;
    if (reserve_run_without_input(run, options.threads) != MESHCVT_COMPLETED)
        return give_status(target, MESHCVT_OUT_OF_MEMORY, ENOMEM);
    open_stream_output(run.output, write, write_context);
    return give_report(target, write_set(run, set, options, nullptr));
}

meshcvt_status meshcvt_write_triangles_file(const meshcvt_triangles* triangles,
                                            const char* output_name, const meshcvt_options* given,
                                            meshcvt_report* target)
{
    meshcvt_options options;
    TriangleSet set{};
    if (!read_triangle_set(triangles, set) || output_name == nullptr ||
        !valid_call(given, target, options))
        return invalid_argument(target);
    ConversionRun run;
    meshcvt_status opened = reserve_run_without_input(run, options.threads);
    if (opened == MESHCVT_COMPLETED)
        opened = open_conversion_output(run, nullptr, output_name);
    if (opened != MESHCVT_COMPLETED)
        return give_status(target, opened, opening_error(run, opened));
    return give_report(target, write_set(run, set, options, output_name));
}

meshcvt_status meshcvt_write_triangles(const float* coordinates, const float* colours, size_t count,
                                       meshcvt_write_fn write, void* write_context,
                                       const meshcvt_options* options, meshcvt_report* report)
{
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    triangles.count = count;
    triangles.coordinates = coordinates;
    triangles.colours = colours;
    return meshcvt_write_triangles2(&triangles, write, write_context, options, report);
}

int meshcvt_scan_txt_line(const char* first, const char* last, float* values)
{
    if (first == nullptr || last == nullptr || values == nullptr || last < first)
        return scan_found_no_text;
    const auto size = static_cast<std::size_t>(last - first);
    const void* const line_feed = std::memchr(first, '\n', size);
    const std::size_t length =
        line_feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - first)
                             : size;
    TriangleValues triangle{};
    const int count = scan_line_in_text_mode(std::string_view(first, length), triangle);
    std::memcpy(values, triangle.values, sizeof triangle.values);
    return count;
}

char* meshcvt_format_raw_line(char* first, char* last, const float* values, int count, int colour)
{
    if (first == nullptr || last == nullptr || values == nullptr || last < first ||
        !is_triangle(count))
        return nullptr;
    TriangleValues triangle{};
    std::memcpy(triangle.values, values, sizeof(float) * static_cast<std::size_t>(count));
    char line[raw_line_size];
    LineTally tally{};
    const char* const end = convert_line(count, triangle, colour != 0, line, tally);
    const auto size = static_cast<std::size_t>(end - line);
    if (size > static_cast<std::size_t>(last - first))
        return nullptr;
    std::memcpy(first, line, size);
    return first + size;
}
