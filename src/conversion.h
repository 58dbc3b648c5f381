// The conversion of a TXT file into a RAW file: one pass over the input,
// writing a RAW line for every triangle line, counting the lines and
// checking the colours; or, for a caller that takes the triangles as
// values, handing them over instead. It prints nothing and keeps no state
// between runs: it reports what happened, and any number of runs may go on
// at once. The library's calls are made of these steps; the program takes
// them one by one, to act between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <meshcvt/meshcvt.h>

#include "text_io.h"

namespace meshcvt::core {

// The input is converted in blocks of whole lines of up to this many bytes,
// each block by one thread. Each thread holds two blocks and their RAW text,
// so this size sets the memory a run takes: small enough that 8 threads stay
// within a few MiB, large enough that handing blocks over costs nothing.
constexpr std::size_t block_text_size = 48 * 1024;

// A block of the input and its RAW text, laid out by conversion.cpp.
struct Block;

// Gives back memory from allocate_memory.
struct MemoryDeleter {
    void operator()(void* memory) const;
};

// What a run holds: its two files, opened in steps so that a caller may act
// between them (guard the output before an interrupt can come), and its
// blocks, reserved before the output is touched.
struct ConversionRun {
    TextInput input;
    TextOutput output;
    std::unique_ptr<Block, MemoryDeleter> blocks;  // thread_count * 2 of them
    std::unique_ptr<char, MemoryDeleter> carry;    // the start of a line that a block ends in
    unsigned thread_count;
};

// Reserves the blocks for `threads` threads as meshcvt_options takes them; with less
// memory than that takes, for fewer. out_of_memory when not even one
// thread's can be had (about 0.5 MiB), else completed.
meshcvt_status reserve_blocks(ConversionRun& run, unsigned threads);

// Opens the input and reserves the blocks: completed, input_not_opened, or
// out_of_memory, the input then closed.
meshcvt_status open_conversion_input(ConversionRun& run, const char* input_name, unsigned threads);

// Opens the output once the input is open, in up to four steps that never
// act on a name the run has not checked: the output checked is the output
// written. A caller may act between the steps (guard a file created or
// emptied against interrupts before one can come). Each returns completed,
// or same_file, would_overwrite_txt or output_not_opened, the input then
// closed and the output left as it was. An output is refused when it is the
// input under any name (opening it would empty the input), and when it is an
// existing file whose name ends in ".txt", in any case, or whose own name,
// links followed, does: two model names given by mistake would lose the
// second. An existing regular file whose own name cannot be told is refused
// too.
//
// 1. Creates the output when nothing has its name: completed, with
//    `run.output.fd` open on a new empty file; or completed with it -1 when
//    something has the name, for the steps that follow.
meshcvt_status create_conversion_output(ConversionRun& run, const char* input_name,
                                        const char* output_name);
// 2. Opens the existing file the name leads to, its text left as it is. A
//    FIFO waits here for a reader.
meshcvt_status open_existing_conversion_output(ConversionRun& run, const char* output_name);
// 3. Checks the file opened by step 2, and closes it when it is refused.
meshcvt_status check_existing_conversion_output(ConversionRun& run, const char* output_name);
// 4. Empties it, when it is a regular file.
meshcvt_status empty_conversion_output(ConversionRun& run);

// The four steps, for a caller that does nothing between them.
meshcvt_status open_conversion_output(ConversionRun& run, const char* input_name,
                                      const char* output_name);

// Where the triangles go when a caller takes them as values (see
// meshcvt_triangles_fn); `take` is null when they go to the output as RAW
// text.
struct TriangleTaker {
    meshcvt_triangles_fn take;
    void* context;
};

// Converts the open input into the open output, or hands its triangles to
// `taker`, then closes the input. The output stays open for
// finish_conversion. The report's status is completed, read_failed, or
// cancelled by the progress function of `options` (whose fields must all
// be set) or by the taker; its raw_lines_written counts the RAW lines that
// reached the output, or the triangles handed over.
meshcvt_report convert_open_files(ConversionRun& run, const meshcvt_options& options,
                                  const TriangleTaker& taker = {nullptr, nullptr});

// Closes the output; a failed write or close makes the report's status
// write_failed, unless the run had failed already.
void finish_conversion(ConversionRun& run, meshcvt_report& report);

}  // namespace meshcvt::core
