// The conversion of a TXT file into a RAW file: one pass over the input,
// writing a RAW line for every triangle line, counting the lines and
// checking the colours; or, for a caller that takes the triangles as
// values, handing them over instead. It prints nothing and keeps no state
// between runs: it reports what happened, and any number of runs may go on
// at once. The library's calls are made of these steps and those of
// run_files.h, which open and close the files; the program takes them one
// by one, to act between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <meshcvt/meshcvt.h>

#include "text_io.h"

namespace meshcvt::core {

// A block of the input and its RAW text (see block_conversion.h).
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
    bool threads_chosen;  // by the caller, rather than left to the library
};

// Reserves the blocks for `threads` threads as meshcvt_options takes them; with less
// memory than that takes, for fewer. out_of_memory when not even one
// thread's can be had (about 0.5 MiB), else completed.
meshcvt_status reserve_blocks(ConversionRun& run, unsigned threads);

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

}  // namespace meshcvt::core
