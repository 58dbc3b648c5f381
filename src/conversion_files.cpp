// The files of a conversion: opening them with the checks that keep the
// user's files safe, closing them, and the whole run from one to the other,
// from files or in memory.
#include "conversion.h"

#include <cctype>
#include <cstring>

#include "platform.h"

namespace meshcvt {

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
Outcome refuse_txt_name(const ConversionRun& run, const char* output_name)
{
    FileIdentity identity{};
    if (run.input.identified && identify_named(output_name, identity) &&
        identity == run.input.identity)
        return Outcome::same_file;
    return names_existing_file(output_name) ? Outcome::would_overwrite_txt
                                            : Outcome::output_not_opened;
}

// Whether the regular file open as `fd`, opened as `name`, may be written by
// its own name: not when it ends in ".txt" (a link named ".raw" may lead to
// a model), nor when it cannot be told, as then it may be anything.
Outcome check_own_name(int fd, const char* name)
{
    char file_name[file_name_size];
    if (!opened_file_name(fd, name, file_name, sizeof file_name))
        return Outcome::output_not_opened;
    return names_txt_file(file_name) ? Outcome::would_overwrite_txt : Outcome::completed;
}

Outcome close_input_unless_completed(ConversionRun& run, Outcome outcome)
{
    if (outcome != Outcome::completed)
        close_text_input(run.input);
    return outcome;
}

}  // namespace

Outcome open_conversion_input(ConversionRun& run, const char* input_name, unsigned threads)
{
    if (!open_text_input(run.input, input_name))
        return Outcome::input_not_opened;
    const Outcome reserved = reserve_blocks(run, threads);
    if (reserved != Outcome::completed)
        close_text_input(run.input);
    return reserved;
}

Outcome create_conversion_output(ConversionRun& run, const char* input_name,
                                 const char* output_name)
{
    Outcome outcome = Outcome::completed;
    if (std::strcmp(input_name, output_name) == 0) {
        outcome = Outcome::same_file;
    } else {
        const FileCreation creation = create_text_output(run.output, output_name);
        if (creation == FileCreation::failed)
            outcome = Outcome::output_not_opened;
        else if (creation == FileCreation::exists && names_txt_file(output_name))
            outcome = refuse_txt_name(run, output_name);
    }
    return close_input_unless_completed(run, outcome);
}

Outcome open_existing_conversion_output(ConversionRun& run, const char* output_name)
{
    const bool opened = open_existing_text_output(run.output, output_name);
    return close_input_unless_completed(run,
                                        opened ? Outcome::completed : Outcome::output_not_opened);
}

Outcome check_existing_conversion_output(ConversionRun& run, const char* output_name)
{
    Outcome outcome = Outcome::completed;
    if (is_input_file(run.input, run.output.fd))
        outcome = Outcome::same_file;
    else if (run.output.is_regular_file)  // a pipe or a device holds no model, and may have no name
        outcome = check_own_name(run.output.fd, output_name);
    if (outcome != Outcome::completed)
        close_file(run.output.fd);  // nothing written, nothing emptied
    return close_input_unless_completed(run, outcome);
}

Outcome empty_conversion_output(ConversionRun& run)
{
    if (empty_text_output(run.output))
        return Outcome::completed;
    close_file(run.output.fd);
    return close_input_unless_completed(run, Outcome::output_not_opened);
}

Outcome open_conversion_output(ConversionRun& run, const char* input_name, const char* output_name)
{
    const Outcome created = create_conversion_output(run, input_name, output_name);
    if (created != Outcome::completed || run.output.fd >= 0)
        return created;
    Outcome outcome = open_existing_conversion_output(run, output_name);
    if (outcome == Outcome::completed)
        outcome = check_existing_conversion_output(run, output_name);
    return outcome == Outcome::completed ? empty_conversion_output(run) : outcome;
}

void finish_conversion(ConversionRun& run, Report& report)
{
    if (!close_text_output(run.output) && report.outcome == Outcome::completed)
        report.outcome = Outcome::write_failed;
}

Report convert_file(const char* input_name, const char* output_name, const Options& options)
{
    ConversionRun run;
    Outcome opened = open_conversion_input(run, input_name, options.threads);
    if (opened == Outcome::completed)
        opened = open_conversion_output(run, input_name, output_name);
    if (opened != Outcome::completed)
        return {opened, 0, 0, false};
    Report report = convert_open_files(run, options);
    finish_conversion(run, report);
    return report;
}

Report convert_text(std::string_view txt, std::string& raw, const Options& options)
{
    ConversionRun run;
    if (reserve_blocks(run, options.threads) != Outcome::completed)
        return {Outcome::out_of_memory, 0, 0, false};
    open_memory_input(run.input, txt.data(), txt.size());
    open_memory_output(run.output, raw);
    Report report = convert_open_files(run, options);
    finish_conversion(run, report);
    return report;
}

const char* version() { return MESHCVT_VERSION; }

}  // namespace meshcvt
