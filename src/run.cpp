#include "run.h"

#include "console.h"
#include "conversion.h"
#include "platform.h"

namespace meshcvt {

namespace {

// Opens the output so that an interrupt leaves no file changed and none
// half-written: a file created is guarded before an interrupt can end the
// program, and so is an existing one as it is emptied. Interrupts are held
// only then: an existing output may be a FIFO that waits for a reader, and
// an interrupt while it waits, or while the output is checked, ends the
// program at once, the file as it was. Whatever the file opened turns out
// to be, the console is kept out of it before a refusal is written.
Outcome open_guarded_output(ConversionRun& run, const char* input_name, const char* output_name)
{
    hold_interrupts();
    const Outcome created = create_conversion_output(run, input_name, output_name);
    if (created == Outcome::completed && run.output.fd >= 0)
        remove_on_interrupt(run.output.fd, output_name);
    allow_interrupts();
    if (created != Outcome::completed || run.output.fd >= 0)
        return created;
    Outcome outcome = open_existing_conversion_output(run, output_name);
    if (outcome != Outcome::completed)
        return outcome;
    keep_console_out_of(run.output.fd);
    outcome = check_existing_conversion_output(run, output_name);
    if (outcome != Outcome::completed)
        return outcome;
    hold_interrupts();
    outcome = empty_conversion_output(run);
    if (outcome == Outcome::completed)
        remove_on_interrupt(run.output.fd, output_name);
    allow_interrupts();
    return outcome;
}

// The message of each failure, and whether it names the output rather than
// the input.
struct FailureMessage {
    Outcome outcome;
    const char* text;
    bool names_output;
};

constexpr FailureMessage failure_messages[] = {
    {Outcome::input_not_opened, "Unable to open input file", false},
    {Outcome::same_file, "Input and output are the same file", false},
    {Outcome::would_overwrite_txt, "Output would overwrite TXT file", true},
    {Outcome::output_not_opened, "Unable to open output file", true},
    {Outcome::read_failed, "Unable to read input file", false},
    {Outcome::write_failed, "Unable to write output file", true},
    {Outcome::out_of_memory, "Not enough memory to convert", false},
};

// Prints what a run came to, its last text; returns the exit status.
int report(const Report& report, const char* input_name, const char* output_name)
{
    if (report.outcome == Outcome::completed) {
        if (report.colour_warning)
            report_colour_warning();
        if (report.raw_lines_written == 0)
            report_no_triangles();
    }
    // Looked at now, as the names may lead elsewhere than when the command
    // line was read (a link swapped).
    keep_console_out_of_named(input_name);
    keep_console_out_of_named(output_name);
    for (const FailureMessage& message : failure_messages)
        if (message.outcome == report.outcome)
            console_report(message.text, message.names_output ? output_name : input_name);
    console_flush();
    return report.outcome == Outcome::completed ? 0 : 1;
}

}  // namespace

int run_conversion(const char* input_name, const char* output_name, bool colour_option,
                   unsigned threads)
{
    ConversionRun run;
    Outcome opened = open_conversion_input(run, input_name, threads);
    if (opened == Outcome::completed) {
        keep_console_out_of(run.input.fd);
        opened = open_guarded_output(run, input_name, output_name);
    }
    if (opened != Outcome::completed)
        return report({opened, 0, 0, false}, input_name, output_name);
    keep_console_out_of(run.output.fd);

    RunningCount count{0};
    Options options;
    options.colour = colour_option;
    options.threads = threads;
    options.progress = [&count](std::uint64_t lines_read) {
        show_running_count(count, lines_read);
    };
    Report result = convert_open_files(run, options);
    console_write("\n");  // ends the line of running counts
    keep_on_interrupt();  // the output is whole from here on, whatever comes
    finish_conversion(run, result);
    return report(result, input_name, output_name);
}

}  // namespace meshcvt
