#include "run_files.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace meshcvt::core {

namespace {

// Whether a name names a TXT file: its file name, as the system opens it,
// ends in ".txt", in any case.
bool names_txt_file(const char* name)
{
    const std::size_t length = opened_name_length(name);
    constexpr char extension[] = ".txt";
    constexpr std::size_t extension_length = sizeof extension - 1;
    if (length < extension_length)
        return false;
    const char* end = name + length - extension_length;
    for (std::size_t i = 0; i < extension_length; ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != extension[i])
            return false;
    return true;
}

// An existing output whose name ends in ".txt" is refused without being
// opened: as the same file when it is the input, else as a TXT file. A
// folder, or a link that leads nowhere, is no file that can be opened.
meshcvt_status refuse_txt_name(const ConversionRun& run, const char* output_name)
{
    FileIdentity identity{};
    if (run.input.identified && identify_named(output_name, identity) &&
        identity == run.input.identity)
        return MESHCVT_SAME_FILE;
    return names_existing_file(output_name) ? MESHCVT_WOULD_OVERWRITE_TXT
                                            : MESHCVT_OUTPUT_NOT_OPENED;
}

// Whether the regular file open as `fd`, opened as `name`, may be written by
// its own name: not when it ends in ".txt" (a link named ".raw" may lead to
// a model), nor when it cannot be told, as then it may be anything.
meshcvt_status check_own_name(int fd, const char* name)
{
    char file_name[file_name_size];
    if (!opened_file_name(fd, name, file_name, sizeof file_name))
        return MESHCVT_OUTPUT_NOT_OPENED;
    return names_txt_file(file_name) ? MESHCVT_WOULD_OVERWRITE_TXT : MESHCVT_COMPLETED;
}

meshcvt_status close_input_unless_completed(ConversionRun& run, meshcvt_status outcome)
{
    if (outcome != MESHCVT_COMPLETED)
        close_text_input(run.input);
    return outcome;
}

}  // namespace

meshcvt_status open_conversion_input(ConversionRun& run, const char* input_name, unsigned threads)
{
    if (!open_text_input(run.input, input_name))
        return MESHCVT_INPUT_NOT_OPENED;
    return close_input_unless_completed(run, reserve_blocks(run, threads));
}

meshcvt_status open_stream_conversion_input(ConversionRun& run, meshcvt_read_fn read,
                                            void* context, const char* input_name,
                                            unsigned threads)
{
    if (input_name == nullptr)
        open_stream_input(run.input, read, context);
    else if (!open_named_stream_input(run.input, input_name, read, context))
        return MESHCVT_INPUT_NOT_OPENED;
    return close_input_unless_completed(run, reserve_blocks(run, threads));
}

meshcvt_status reserve_run_without_input(ConversionRun& run, unsigned threads)
{
    open_stream_input(run.input, nullptr, nullptr);  // never read: nothing to close, no identity
    return reserve_blocks(run, threads);
}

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

meshcvt_status create_conversion_output(ConversionRun& run, const char* input_name,
                                        const char* output_name)
{
    meshcvt_status outcome = MESHCVT_COMPLETED;
    if (input_name != nullptr && std::strcmp(input_name, output_name) == 0) {
        outcome = MESHCVT_SAME_FILE;
    } else {
        const FileCreation creation = create_text_output(run.output, output_name);
        if (creation == FileCreation::failed)
            outcome = MESHCVT_OUTPUT_NOT_OPENED;
        else if (creation == FileCreation::exists && names_txt_file(output_name))
            outcome = refuse_txt_name(run, output_name);
    }
    return close_input_unless_completed(run, outcome);
}

meshcvt_status open_existing_conversion_output(ConversionRun& run, const char* output_name)
{
    const bool opened = open_existing_text_output(run.output, output_name);
    return close_input_unless_completed(run,
                                        opened ? MESHCVT_COMPLETED : MESHCVT_OUTPUT_NOT_OPENED);
}

meshcvt_status check_existing_conversion_output(ConversionRun& run, const char* output_name)
{
    meshcvt_status outcome = MESHCVT_COMPLETED;
    if (is_input_file(run.input, run.output.fd))
        outcome = MESHCVT_SAME_FILE;
    else if (run.output.is_regular_file)  // a pipe or a device holds no model, and may have no name
        outcome = check_own_name(run.output.fd, output_name);
    if (outcome != MESHCVT_COMPLETED)
        close_file(run.output.fd);  // nothing written, nothing emptied
    return close_input_unless_completed(run, outcome);
}

meshcvt_status empty_conversion_output(ConversionRun& run)
{
    if (empty_text_output(run.output))
        return MESHCVT_COMPLETED;
    close_file(run.output.fd);
    return close_input_unless_completed(run, MESHCVT_OUTPUT_NOT_OPENED);
}

meshcvt_status open_conversion_output(ConversionRun& run, const char* input_name,
                                      const char* output_name)
{
    const meshcvt_status created = create_conversion_output(run, input_name, output_name);
    if (created != MESHCVT_COMPLETED || run.output.fd >= 0)
        return created;
    meshcvt_status outcome = open_existing_conversion_output(run, output_name);
    if (outcome == MESHCVT_COMPLETED)
        outcome = check_existing_conversion_output(run, output_name);
    return outcome == MESHCVT_COMPLETED ? empty_conversion_output(run) : outcome;
}

void remove_cancelled_output(ConversionRun& run, const char* output_name, meshcvt_report& report)
{
    if (report.status == MESHCVT_CANCELLED && run.output.is_regular_file) {
        remove_opened_file(run.output.fd, output_name);
        report.raw_lines_written = 0;
    }
}

void finish_conversion(ConversionRun& run, meshcvt_report& report)
{
    if (!close_text_output(run.output) && report.status == MESHCVT_COMPLETED) {
        report.status = MESHCVT_WRITE_FAILED;
        report.system_error = run.output.error;
    }
    report.warnings = 0;
    if (report.status != MESHCVT_COMPLETED)
        return;
    if (report.colour_warning != 0)
        report.warnings |= MESHCVT_WARNING_COLOUR;
    if (report.raw_lines_written == 0)
        report.warnings |= MESHCVT_WARNING_NO_TRIANGLES;
}

}  // namespace meshcvt::core
