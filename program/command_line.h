// The command line: "meshcvt inputfile[.txt] [outputfile[.raw]] [options]".
#pragma once

#include <cstddef>

#include "platform.h"

namespace meshcvt::program {

// An empty name is a file not named yet. The names are held whole, as long
// as the system takes them, in buffers of their own: reading the command
// line needs no memory that could run short.
struct CommandLine {
    char input_name[core::name_size];
    char output_name[core::name_size];
    bool colour_option;
};

// Reads the arguments after the program's own name (argv[0]). An argument
// starting with '-' or '/' is an option, except, on POSIX, one that starts
// with '/' and holds a second '/': an absolute path. An option whose second
// character is 'c' or 'C' turns the colour on; any other is passed over. The
// first other argument names the input (".txt" added when it has no
// extension), the second the output (".raw" added likewise); without a
// second, the output is the input with its extension replaced by ".raw". On
// a third name, an empty name or one that names a folder (ending in '/' or
// '\\', or "." or ".."), a name longer than the system takes once completed,
// or no name at all, prints its message or the usage text and returns false:
// the program then ends with status 1. Each file named that exists is
// compared with standard output as soon as it is named, before any message
// (see keep_console_out_of_named).
bool read_command_line(int argc, const char* const argv[], CommandLine& command_line);

// Gives `name`, held in `size` bytes, the extension (written without its
// point) when it has none; with `force`, replaces its extension. The
// extension starts at the first point of the file name, the part after the
// last '/' or '\\', but not at a point that starts it: ".tetra" is a hidden
// file without an extension. False, the name left as it was, when the
// completed name would not fit.
bool add_extension(char* name, std::size_t size, const char* extension, bool force);

}  // namespace meshcvt::program
