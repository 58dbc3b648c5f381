// The conversion of a TXT file into a RAW file: one pass over the input,
// writing a RAW line for every triangle line, counting the lines and
// checking the colours. It prints nothing and keeps no state between runs:
// it reports what happened, and any number of runs may go on at once. The
// library's convert_file and convert_text are made of these steps; the
// program takes them one by one, to act between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <meshcvt/meshcvt.h>

#include "text_io.h"

namespace meshcvt {

// The input is converted in blocks of whole lines of up to this many bytes,
// each block by one thread. Each thread holds two blocks and their RAW text,
// so this size sets the memory a run takes: small enough that 8 threads stay
// within a few MiB, large enough that handing blocks over costs nothing.
constexpr std::size_t block_text_size = 48 * 1024;

// The two files of a run, opened in two steps so that a caller may act
// between them (guard the output before an interrupt can come).
struct ConversionFiles {
    TextInput input;
    TextOutput output;
};

// Opens the input; completed or input_not_opened.
Outcome open_conversion_input(ConversionFiles& files, const char* input_name);

// Opens the output once the input is open: completed, or same_file,
// would_overwrite_txt or output_not_opened, the input then closed. Opening
// empties the output, so it is refused when it is the input under any name;
// and a name ending in ".txt" (in any case) is only created, never written
// over: two model names given by mistake would lose the second model.
Outcome open_conversion_output(ConversionFiles& files, const char* input_name,
                               const char* output_name);

// Converts the open input into the open output, then closes the input. The
// output stays open for finish_conversion. The report's outcome is
// completed, read_failed or out_of_memory.
Report convert_open_files(ConversionFiles& files, const Options& options);

// Closes the output; a failed write or close makes the report's outcome
// write_failed, unless the read had failed already.
void finish_conversion(ConversionFiles& files, Report& report);

}  // namespace meshcvt
