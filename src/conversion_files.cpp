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

Outcome open_conversion_input(ConversionFiles& files, const char* input_name)
{
    return open_text_input(files.input, input_name) ? Outcome::completed
                                                    : Outcome::input_not_opened;
}

Outcome open_conversion_output(ConversionFiles& files, const char* input_name,
                               const char* output_name)
{
    Outcome outcome = Outcome::completed;
    if (is_same_file(files.input, input_name, output_name)) {
        outcome = Outcome::same_file;
    } else {
        const FileOpening opening =
            open_text_output(files.output, output_name, names_txt_file(output_name));
        if (opening == FileOpening::already_exists)
            outcome = Outcome::would_overwrite_txt;
        else if (opening == FileOpening::failed)
            outcome = Outcome::output_not_opened;
    }
    if (outcome != Outcome::completed)
        close_text_input(files.input);
    return outcome;
}

void finish_conversion(ConversionFiles& files, Report& report)
{
    if (!close_text_output(files.output) && report.outcome == Outcome::completed)
        report.outcome = Outcome::write_failed;
}

Report convert_file(const char* input_name, const char* output_name, const Options& options)
{
    ConversionFiles files;
    Outcome opened = open_conversion_input(files, input_name);
    if (opened == Outcome::completed)
        opened = open_conversion_output(files, input_name, output_name);
    if (opened != Outcome::completed)
        return {opened, 0, 0, false};
    Report report = convert_open_files(files, options);
    finish_conversion(files, report);
    return report;
}

Report convert_text(std::string_view txt, std::string& raw, const Options& options)
{
    ConversionFiles files;
    open_memory_input(files.input, txt.data(), txt.size());
    open_memory_output(files.output, raw);
    Report report = convert_open_files(files, options);
    finish_conversion(files, report);
    return report;
}

const char* version() { return MESHCVT_VERSION; }

}  // namespace meshcvt
