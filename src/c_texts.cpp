// The C interface's texts and names: the version, each status's name and
// message, each warning's message, where an input strays, and the RAW name
// of an input; the program and every face word and name theirs by these.
#include <meshcvt/meshcvt.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "c_calls.h"
#include "file_names.h"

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

// The report's size up to its last field of 2.1, where the lines it strays
// on are.
constexpr std::size_t strays_report_size =
    offsetof(meshcvt_report, first_colour_warning_line) + sizeof(std::uint64_t);

// Two sentences of at most 60 bytes and three numbers of at most 20 digits.
constexpr std::size_t strays_capacity = 200;

// The text of meshcvt_strays_text into `text`, which holds strays_capacity
// bytes; its length.
std::size_t write_strays(const meshcvt_report& report, char* text)
{
    // snprintf fails only on a wide character, which these have none of.
    std::size_t length = 0;
    if (report.first_colour_warning_line > 0) {
        length += static_cast<std::size_t>(
            std::snprintf(text, strays_capacity, "First colour out of range on line %" PRIu64 ".\n",
                          report.first_colour_warning_line));
    }
    if (report.skipped_lines > 0) {
        length += static_cast<std::size_t>(std::snprintf(
            text + length, strays_capacity - length,
            "%" PRIu64 " line%s passed over, the first on line %" PRIu64 ".\n",
            report.skipped_lines, report.skipped_lines == 1 ? "" : "s", report.first_skipped_line));
    }
    return length;
}

}  // namespace

}  // namespace meshcvt::core

using namespace meshcvt::core;

unsigned meshcvt_version_number(void) { return MESHCVT_VERSION_NUMBER; }

const char* meshcvt_version_string(void) { return MESHCVT_VERSION_STRING; }

const char* meshcvt_status_name(meshcvt_status status) { return status_text(status).name; }

const char* meshcvt_status_message(meshcvt_status status) { return status_text(status).message; }

const char* meshcvt_warning_message(meshcvt_warning warning)
{
    switch (warning) {
    case MESHCVT_WARNING_COLOUR:
        return "WARNING: Input file contains one or more illegal colour values.\n"
               "Input file may not be in the correct format\n\n";
    case MESHCVT_WARNING_NO_TRIANGLES:
        return "WARNING: Input file contains no triangles.\n"
               "Input file may not be in the correct format\n\n";
    }
    return nullptr;
}

size_t meshcvt_raw_name(const char* input_name, char* buffer, size_t capacity)
{
    const std::string_view input = input_name != nullptr ? input_name : "";
    if (!names_a_file(input)) {
        if (buffer != nullptr && capacity > 0)
            buffer[0] = '\0';
        return 0;
    }
    // The input's name as the program completes it, then its extension
    // replaced: the same as replacing it at once.
    const std::size_t length = completed_length(input, output_extension, true);
    if (buffer != nullptr && length < capacity) {
        write_completed(input, output_extension, true, buffer);
        buffer[length] = '\0';
    }
    return length;
}

size_t meshcvt_strays_text(const meshcvt_report* report, char* buffer, size_t capacity)
{
    char text[strays_capacity] = "";
    std::size_t length = 0;
    if (report != nullptr && struct_size_fits(report->size, strays_report_size))
        length = write_strays(*report, text);
    if (buffer != nullptr && length < capacity)
        std::memcpy(buffer, text, length + 1);
    return length;
}
