#include "run.h"

#include "console.h"
#include "conversion.h"
#include "process.h"
#include "run_files.h"

namespace meshcvt::program {

using core::ConversionRun;

namespace {

// Opens the output so that an interrupt leaves no file changed and none
// half-written: a file created is guarded before an interrupt can end the
// program, and so is an existing one as it is emptied. Interrupts are held
// only then: an existing output may be a FIFO that waits for a reader, and
// an interrupt while it waits, or while the output is checked, ends the
// program at once, the file as it was. Whatever the file opened turns out
// to be, the console is kept out of it before a refusal is written.
meshcvt_status open_guarded_output(ConversionRun& run, const char* input_name,
                                   const char* output_name)
{
    hold_interrupts();
    const meshcvt_status created = core::create_conversion_output(run, input_name, output_name);
    if (created == MESHCVT_COMPLETED && run.output.fd >= 0)
        remove_on_interrupt(run.output.fd, output_name);
    allow_interrupts();
    if (created != MESHCVT_COMPLETED || run.output.fd >= 0)
        return created;
    meshcvt_status outcome = core::open_existing_conversion_output(run, output_name);
    if (outcome != MESHCVT_COMPLETED)
        return outcome;
    keep_console_out_of(run.output.fd);
    outcome = core::check_existing_conversion_output(run, output_name);
    if (outcome != MESHCVT_COMPLETED)
        return outcome;
    hold_interrupts();
    outcome = core::empty_conversion_output(run);
    if (outcome == MESHCVT_COMPLETED)
        remove_on_interrupt(run.output.fd, output_name);
    allow_interrupts();
    return outcome;
}

// Whether a failure's message names the output rather than the input.
bool names_output(meshcvt_status status)
{
    return status == MESHCVT_WOULD_OVERWRITE_TXT || status == MESHCVT_OUTPUT_NOT_OPENED ||
           status == MESHCVT_WRITE_FAILED;
}

// Prints what a run came to, its last text; returns the exit status.
int report(const meshcvt_report& report, const char* input_name, const char* output_name)
{
    for (const meshcvt_warning warning : {MESHCVT_WARNING_COLOUR, MESHCVT_WARNING_NO_TRIANGLES})
        if ((report.warnings & warning) != 0)
            console_write(meshcvt_warning_message(warning));
    // Looked at now, as the names may lead elsewhere than when the command
    // line was read (a link swapped).
    keep_console_out_of_named(input_name);
    keep_console_out_of_named(output_name);
    if (report.status != MESHCVT_COMPLETED)
        console_report(meshcvt_status_message(report.status),
                       names_output(report.status) ? output_name : input_name);
    console_flush();
    return report.status == MESHCVT_COMPLETED ? 0 : 1;
}

int show_count(void* count, std::uint64_t lines_read, std::uint64_t)
{
    show_running_count(*static_cast<RunningCount*>(count), lines_read);
    return 0;
}

}  // namespace

int run_conversion(const char* input_name, const char* output_name, bool colour_option,
                   unsigned threads)
{
    ConversionRun run;
    meshcvt_status opened = core::open_conversion_input(run, input_name, threads);
    if (opened == MESHCVT_COMPLETED) {
        keep_console_out_of(run.input.fd);
        opened = open_guarded_output(run, input_name, output_name);
    }
    if (opened != MESHCVT_COMPLETED) {
        meshcvt_report failure = MESHCVT_REPORT_INIT;
        failure.status = opened;
        return report(failure, input_name, output_name);
    }
    keep_console_out_of(run.output.fd);
    run.output.fence = interrupt_fence();

    RunningCount count{0};
    const meshcvt_options options{sizeof options, colour_option ? 1 : 0, threads, show_count,
                                  &count};
    meshcvt_report result = core::convert_open_files(run, options);
    console_write("\n");  // ends the line of running counts
    keep_on_interrupt();  // the output is whole from here on, whatever comes
    core::finish_conversion(run, result);
    return report(result, input_name, output_name);
}

}  // namespace meshcvt::program
