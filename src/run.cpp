#include "run.h"

#include "console.h"
#include "conversion.h"
#include "platform.h"

namespace {

// Opens the output, which an interrupt then removes until it is closed; an
// interrupt that comes while it is opened waits until it is guarded.
Outcome open_guarded_output(ConversionFiles& files, const char* input_name, const char* output_name)
{
    hold_interrupts();
    const Outcome outcome = open_conversion_output(files, input_name, output_name);
    if (outcome == Outcome::completed)
        remove_on_interrupt(files.output.fd, output_name);
    allow_interrupts();
    return outcome;
}

// Shows the running count as the conversion tells it.
void show_lines_read(void* context, std::uint64_t count)
{
    show_running_count(*static_cast<RunningCount*>(context), count);
}

// Prints what a run came to; returns the exit status.
int report(const Report& report, const char* input_name, const char* output_name)
{
    switch (report.outcome) {
    case Outcome::completed:
        if (report.colour_warning)
            report_colour_warning();
        if (report.raw_lines_written == 0)
            report_no_triangles();
        return 0;
    case Outcome::input_not_opened:
        console_report("Unable to open input file", input_name);
        break;
    case Outcome::same_file:
        console_report("Input and output are the same file", input_name);
        break;
    case Outcome::would_overwrite_txt:
        console_report("Output would overwrite TXT file", output_name);
        break;
    case Outcome::output_not_opened:
        console_report("Unable to open output file", output_name);
        break;
    case Outcome::read_failed:
        console_report("Unable to read input file", input_name);
        break;
    case Outcome::write_failed:
        console_report("Unable to write output file", output_name);
        break;
    case Outcome::out_of_memory:
        console_report("Not enough memory to convert", input_name);
        break;
    }
    return 1;
}

}  // namespace

int run_conversion(const char* input_name, const char* output_name, bool colour_option,
                   unsigned threads)
{
    ConversionFiles files;
    Outcome opened = open_conversion_input(files, input_name);
    if (opened == Outcome::completed) {
        keep_console_out_of(files.input.fd);
        opened = open_guarded_output(files, input_name, output_name);
    }
    if (opened != Outcome::completed)
        return report({opened, 0, 0, false}, input_name, output_name);
    keep_console_out_of(files.output.fd);

    RunningCount count{0};
    ConversionOptions options;
    options.colour = colour_option;
    options.threads = threads;
    options.progress = {show_lines_read, &count};
    Report result = convert_open_files(files, options);
    console_write("\n");  // ends the line of running counts
    keep_on_interrupt();  // the output is whole from here on, whatever comes
    finish_conversion(files, result);
    return report(result, input_name, output_name);
}
