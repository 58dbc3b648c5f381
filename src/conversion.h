// The conversion run: one pass over a TXT file, writing a RAW line for every
// triangle line, with a running line count and a colour check.
#pragma once

#include <cstddef>

#include "triangle_format.h"

// The input is converted in blocks of whole lines of up to this many bytes,
// each block by one thread. Each thread holds two blocks and their RAW text,
// so this size sets the memory a run takes: small enough that 8 threads stay
// within a few MiB, large enough that handing blocks over costs nothing.
constexpr std::size_t block_text_size = 48 * 1024;

// Converts the TXT file `input_name` into the RAW file `output_name`, with
// the colour first on each line when `colour_option` is on. Prints its
// messages to standard output and returns the exit status: 0 once the run
// completed, with or without a warning, 1 after any failure. Refuses an
// output that is the input, or an existing TXT file. While the output is
// open, an interrupt removes it (see remove_on_interrupt).
//
// Uses up to `threads` threads, 1 to 8, or with 0 one for each processor the
// program may run on, up to 8; an input of one block is converted on the
// calling thread alone. Whatever the number of threads, the RAW file
// and the console get the same bytes.
int convert_file(const char* input_name, const char* output_name, bool colour_option,
                 unsigned threads = 0);

// Raises `colour_warning` when red, green or blue lies outside -0.01 to 1.01,
// compared in double precision; a not-a-number is outside.
void check_colour(const TriangleValues& triangle, bool& colour_warning);

// Prints the two warning lines when `colour_warning` is raised.
void report_colour_warning(bool colour_warning);

// Prints the two warning lines of a run that wrote no RAW line.
void report_no_triangles();
