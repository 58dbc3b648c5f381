// The conversion run: one pass over a TXT file, writing a RAW line for every
// triangle line, with a running line count and a colour check.
#pragma once

#include "triangle_format.h"

// Converts the TXT file `input_name` into the RAW file `output_name`, with
// the colour first on each line when `colour_option` is on. Prints its
// messages to standard output and returns the exit status: 0 once the run
// completed, with or without the colour warning, 1 after any failure.
int convert_file(const char* input_name, const char* output_name, bool colour_option);

// Raises `colour_warning` when red, green or blue lies outside -0.01 to 1.01,
// compared in double precision; a not-a-number is outside.
void check_colour(const TriangleValues& triangle, bool& colour_warning);

// Prints the two warning lines when `colour_warning` is raised.
void report_colour_warning(bool colour_warning);
