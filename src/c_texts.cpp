// The C interface's texts and names: the version, each status's name and
// message, each warning's message, and the RAW name of an input; the
// program words and names its own by these.
#include <meshcvt/meshcvt.h>

#include <cstring>
#include <iterator>
#include <string_view>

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
