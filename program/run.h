// The program's run of a conversion: the conversion with what a process
// adds around it. It prints the running count and every message, keeps the
// console out of the run's files, and guards the output against interrupts
// while it is written.
#pragma once

namespace meshcvt::program {

// Converts the TXT file `input_name` into the RAW file `output_name`, with
// the colour first on each line when `colour_option` is on, on `threads`
// threads as meshcvt_options takes them. Returns the exit status: 0 once
// the run completed, with or without a warning, 1 after any failure. While
// the output is open, an interrupt removes it (see remove_on_interrupt).
int run_conversion(const char* input_name, const char* output_name, bool colour_option,
                   unsigned threads = 0);

}  // namespace meshcvt::program
