// The C interface (meshcvt.h): checks each call's arguments, runs the
// conversion's steps, and fills the caller's report within the size the
// caller was built with.
#include <meshcvt/meshcvt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "block_conversion.h"
#include "conversion.h"
#include "platform.h"
#include "run_files.h"
#include "triangle_format.h"

namespace meshcvt::core {

namespace {

struct StatusText {
    const char* name;
    const char* message;
};

// In the order of meshcvt_status; the messages are the program's.
constexpr StatusText status_texts[] = {
    {"completed", "Conversion completed"},
    {"input_not_opened", "Unable to open input file"},
    {"same_file", "Input and output are the same file"},
    {"would_overwrite_txt", "Output would overwrite TXT file"},
    {"output_not_opened", "Unable to open output file"},
    {"read_failed", "Unable to read input file"},
    {"write_failed", "Unable to write output file"},
    {"out_of_memory", "Not enough memory to convert"},
    {"cancelled", "Conversion cancelled"},
    {"invalid_argument", "Invalid argument"},
};
static_assert(std::size(status_texts) == MESHCVT_INVALID_ARGUMENT + 1);

constexpr StatusText unknown_status{"unknown", "Unknown status"};

const StatusText& status_text(meshcvt_status status)
{
    const auto index = static_cast<unsigned>(status);
    return index < std::size(status_texts) ? status_texts[index] : unknown_status;
}

// The options as 2.0 has them: the caller's, or the defaults. False when
// the caller's are older than 2.0 (smaller), which no caller can be.
bool read_options(const meshcvt_options* given, meshcvt_options& options)
{
    options = MESHCVT_OPTIONS_INIT;
    if (given == nullptr)
        return true;
    if (given->size < sizeof options)
        return false;
    // A later caller's fields past 2.0's are left for a later library.
    std::memcpy(&options, given, sizeof options);
    options.size = sizeof options;
    return true;
}

bool report_fits(const meshcvt_report* report)
{
    return report == nullptr || report->size >= sizeof(meshcvt_report);
}

// Fills the caller's report, if any, with the fields it has room for, and
// returns the status.
meshcvt_status give_report(meshcvt_report* target, const meshcvt_report& report)
{
    if (target != nullptr) {
        const std::size_t size = target->size;
        std::memcpy(target, &report, std::min(size, sizeof report));
        target->size = size;
    }
    return report.status;
}

meshcvt_status give_status(meshcvt_report* target, meshcvt_status status, int system_error = 0)
{
    meshcvt_report report = MESHCVT_REPORT_INIT;
    report.status = status;
    report.system_error = system_error;
    return give_report(target, report);
}

// Whether a call's options and report are ones it can take; they are read
// into `options`.
bool valid_call(const meshcvt_options* given, const meshcvt_report* report,
                meshcvt_options& options)
{
    return read_options(given, options) && report_fits(report);
}

meshcvt_status invalid_argument(meshcvt_report* report)
{
    return report_fits(report) ? give_status(report, MESHCVT_INVALID_ARGUMENT)
                               : MESHCVT_INVALID_ARGUMENT;
}

// The system's error behind a failure to open the files.
int opening_error(const ConversionRun& run, meshcvt_status status)
{
    switch (status) {
    case MESHCVT_INPUT_NOT_OPENED:
        return run.input.error;
    case MESHCVT_OUTPUT_NOT_OPENED:
        return run.output.error;
    case MESHCVT_OUT_OF_MEMORY:
        return ENOMEM;
    default:
        return 0;
    }
}

// Converts from a caller's source to a caller's sink (`write`), or hands
// the triangles to `taker`, whose `take` is then set and `write` null.
meshcvt_status convert_from_stream(meshcvt_read_fn read, void* read_context, meshcvt_write_fn write,
                                   void* write_context, const TriangleTaker& taker,
                                   const meshcvt_options& options, meshcvt_report* target)
{
    ConversionRun run;
    if (reserve_blocks(run, options.threads) != MESHCVT_COMPLETED)
        return give_status(target, MESHCVT_OUT_OF_MEMORY, ENOMEM);
    open_stream_input(run.input, read, read_context);
    open_stream_output(run.output, write, write_context);
    meshcvt_report report = convert_open_files(run, options, taker);
    finish_conversion(run, report);
    return give_report(target, report);
}

// How much RAW text meshcvt_write_triangles gathers before each write.
constexpr std::size_t triangle_text_size = 64 * 1024;

// The values of triangle `index` as a TXT line would give them: 9
// coordinates, then 3 colour values when there are colours; returns the
// count.
int triangle_values(const float* coordinates, const float* colours, std::size_t index,
                    TriangleValues& triangle)
{
    std::memcpy(triangle.values, coordinates + index * coordinate_count,
                sizeof(float) * coordinate_count);
    if (colours == nullptr)
        return coordinate_count;
    std::memcpy(triangle.values + coordinate_count, colours + index * colour_count,
                sizeof(float) * colour_count);
    return triangle_value_count;
}

// Writes RAW lines for triangles [first, first + count) into `text`, which
// has room for them, by the rule a TXT line of their values is converted
// by; returns the end of the text.
char* format_triangles(const float* coordinates, const float* colours, std::size_t first,
                       std::size_t count, bool colour_option, char* text, meshcvt_report& report)
{
    TriangleValues triangle{};
    LineTally tally{0, 0, false};
    for (std::size_t i = first; i < first + count; ++i)
        text = convert_line(triangle_values(coordinates, colours, i, triangle), triangle,
                            colour_option, text, tally);
    if (tally.colour_warning)
        report.colour_warning = 1;
    return text;
}

}  // namespace

}  // namespace meshcvt::core

using namespace meshcvt::core;

unsigned meshcvt_version_number(void) { return MESHCVT_VERSION_NUMBER; }

const char* meshcvt_version_string(void) { return MESHCVT_VERSION_STRING; }

const char* meshcvt_status_name(meshcvt_status status) { return status_text(status).name; }

const char* meshcvt_status_message(meshcvt_status status) { return status_text(status).message; }

meshcvt_status meshcvt_convert_file(const char* input_name, const char* output_name,
                                    const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (input_name == nullptr || output_name == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    ConversionRun run;
    meshcvt_status opened = open_conversion_input(run, input_name, options.threads);
    if (opened == MESHCVT_COMPLETED)
        opened = open_conversion_output(run, input_name, output_name);
    if (opened != MESHCVT_COMPLETED)
        return give_status(target, opened, opening_error(run, opened));
    meshcvt_report report = convert_open_files(run, options);
    // A cancelled output is half-written: removed, as the program removes it
    // on an interrupt. A FIFO or a device keeps what it was given.
    if (report.status == MESHCVT_CANCELLED && run.output.is_regular_file) {
        remove_opened_file(run.output.fd, output_name);
        report.raw_lines_written = 0;
    }
    finish_conversion(run, report);
    return give_report(target, report);
}

meshcvt_status meshcvt_convert_stream(meshcvt_read_fn read, void* read_context,
                                      meshcvt_write_fn write, void* write_context,
                                      const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (read == nullptr || write == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    return convert_from_stream(read, read_context, write, write_context, {nullptr, nullptr},
                               options, target);
}

meshcvt_status meshcvt_read_triangles(meshcvt_read_fn read, void* read_context,
                                      meshcvt_triangles_fn take, void* take_context,
                                      const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (read == nullptr || take == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    options.colour = 0;  // the colour is handed over as it is
    return convert_from_stream(read, read_context, nullptr, nullptr, {take, take_context}, options,
                               target);
}

meshcvt_status meshcvt_write_triangles(const float* coordinates, const float* colours, size_t count,
                                       meshcvt_write_fn write, void* write_context,
                                       const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if ((coordinates == nullptr && count > 0) || write == nullptr ||
        !valid_call(given, target, options))
        return invalid_argument(target);
    char* const text = static_cast<char*>(allocate_memory(triangle_text_size));
    if (text == nullptr)
        return give_status(target, MESHCVT_OUT_OF_MEMORY, ENOMEM);
    TextOutput output;
    open_stream_output(output, write, write_context);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    constexpr std::size_t per_write = triangle_text_size / raw_line_size;
    for (std::size_t first = 0; first < count && report.status == MESHCVT_COMPLETED;
         first += per_write) {
        const std::size_t batch = std::min(per_write, count - first);
        const char* const end =
            format_triangles(coordinates, colours, first, batch, options.colour != 0, text, report);
        const auto size = static_cast<std::size_t>(end - text);
        const std::size_t kept = write_lines(output, text, size);
        report.raw_lines_written += static_cast<std::uint64_t>(std::count(text, text + kept, '\n'));
        if (kept < size) {
            report.status = MESHCVT_WRITE_FAILED;
            report.system_error = output.error;
        } else if (options.progress != nullptr &&
                   options.progress(options.progress_context, report.raw_lines_written, 0) != 0) {
            report.status = MESHCVT_CANCELLED;
        }
    }
    free_memory(text);
    return give_report(target, report);
}

int meshcvt_scan_txt_line(const char* first, const char* last, float values[12])
{
    if (first == nullptr || last == nullptr || values == nullptr || last < first)
        return scan_found_no_text;
    const auto size = static_cast<std::size_t>(last - first);
    const void* const line_feed = std::memchr(first, '\n', size);
    const std::size_t length =
        line_feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - first)
                             : size;
    TriangleValues triangle{};
    const int count = scan_line_text(std::string_view(first, length), triangle);
    std::memcpy(values, triangle.values, sizeof triangle.values);
    return count;
}

char* meshcvt_format_raw_line(char* first, char* last, const float values[12], int count,
                              int colour)
{
    if (first == nullptr || last == nullptr || values == nullptr || last < first ||
        !is_triangle(count))
        return nullptr;
    TriangleValues triangle{};
    std::memcpy(triangle.values, values, sizeof(float) * static_cast<std::size_t>(count));
    char line[raw_line_size];
    LineTally tally{0, 0, false};
    const char* const end = convert_line(count, triangle, colour != 0, line, tally);
    const auto size = static_cast<std::size_t>(end - line);
    if (size > static_cast<std::size_t>(last - first))
        return nullptr;
    std::memcpy(first, line, size);
    return first + size;
}
