// The command line: "meshcvt inputfile[.txt] [outputfile[.raw]] [options]".
#pragma once

#include <cstddef>

// A file name holds at most 63 characters and its terminator; an empty name
// is a file not named yet.
constexpr std::size_t file_name_size = 64;

struct CommandLine {
    char input_name[file_name_size];
    char output_name[file_name_size];
    bool colour_option;
};

// Reads the arguments after the program's own name (argv[0]). An argument
// starting with '-' or '/' is an option, except, on POSIX, one that starts
// with '/' and holds a second '/': an absolute path. An option whose second
// character is 'c' or 'C' turns the colour on; any other is passed over. The
// first other argument names the input (".txt" added when it has no
// extension), the second the output (".raw" added likewise); without a
// second, the output is the input with its extension replaced by ".raw". On
// a third name, an empty name or one that ends in '/' or '\\', a name longer
// than 63 bytes once completed, or no name at all, prints its message or the
// usage text and returns false: the program then ends with status 1.
bool read_command_line(int argc, const char* const argv[], CommandLine& command_line);

// Gives `name` the extension (written without its point) when it has none;
// with `force`, replaces its extension, which starts at its first point. Only
// the file name is searched for a point, not the folders before the last '/'
// or '\\'. `name` is a file name buffer, and must have room for the result.
void add_extension(char* name, const char* extension, bool force);
