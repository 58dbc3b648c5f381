// The conversion of a TXT file into a RAW file: one pass over the input,
// writing a RAW line for every triangle line, counting the lines and
// checking the colours. It prints nothing and keeps no state between runs:
// it reports what happened, and any number of runs may go on at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_io.h"

// The input is converted in blocks of whole lines of up to this many bytes,
// each block by one thread. Each thread holds two blocks and their RAW text,
// so this size sets the memory a run takes: small enough that 8 threads stay
// within a few MiB, large enough that handing blocks over costs nothing.
constexpr std::size_t block_text_size = 48 * 1024;

enum class Outcome : unsigned char {
    completed,
    input_not_opened,
    same_file,            // the output is the input: opening it would empty the input
    would_overwrite_txt,  // the output is an existing TXT file, left as it was
    output_not_opened,
    read_failed,   // the whole lines read before the failure were converted
    write_failed,  // the output holds whole lines only
    out_of_memory,
};

struct Report {
    Outcome outcome;
    std::uint64_t lines_read;
    std::uint64_t raw_lines_written;
    bool colour_warning;  // a colour written lies outside -0.01 to 1.01
};

// Told the count of lines read so far now and then (each time a block of
// lines has been written), on the thread that called the conversion.
struct ProgressSink {
    void (*lines_read)(void* context, std::uint64_t count) = nullptr;
    void* context = nullptr;
};

struct ConversionOptions {
    bool colour = false;  // the colour first on each line that has one
    // 1 to 8, or 0: one for each processor the program may run on, up to 8.
    // An input of one block is converted on the calling thread alone.
    // Whatever the number of threads, the output gets the same bytes.
    unsigned threads = 0;
    ProgressSink progress{};
};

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
Report convert_open_files(ConversionFiles& files, const ConversionOptions& options);

// Closes the output; a failed write or close makes the report's outcome
// write_failed, unless the read had failed already.
void finish_conversion(ConversionFiles& files, Report& report);

// The whole run, from opening the files to closing them.
Report convert_file(const char* input_name, const char* output_name,
                    const ConversionOptions& options = {});
