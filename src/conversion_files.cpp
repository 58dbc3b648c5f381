// The files of a conversion: opening them with the checks that keep the
// user's files safe, closing them, and the whole run from one to the other,
// from files or in memory.
#include "conversion.h"

#include <cctype>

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

Outcome open_conversion_output(ConversionRun& run, const char* input_name, const char* output_name)
{
    Outcome outcome = Outcome::completed;
    if (is_same_file(run.input, input_name, output_name)) {
        outcome = Outcome::same_file;
    } else {
        const FileOpening opening =
            open_text_output(run.output, output_name, names_txt_file(output_name));
        if (opening == FileOpening::already_exists)
            outcome = Outcome::would_overwrite_txt;
        else if (opening == FileOpening::failed)
            outcome = Outcome::output_not_opened;
    }
    if (outcome != Outcome::completed)
        close_text_input(run.input);
    return outcome;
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
