// The process's surroundings on POSIX systems and on Windows: signals, the
// standard descriptors, the arguments and the console (standard output).
//
// Text inside the program is UTF-8. On Windows, arguments come from the
// UTF-16 command line and names go to the wide file calls, so that a name
// outside the ANSI code page reaches the file system as it was typed.
#pragma once

#include <cstddef>

// Readies the process before any file is opened. On POSIX, SIGPIPE and SIGXFSZ
// are ignored, so that a console whose reader has gone, or a file-size limit,
// shows as a failed write instead of killing the program; and each of
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes the place of standard output. Then sets up the
// console. False when a closed descriptor cannot be filled.
bool prepare_process();

struct Arguments {
    int count;
    const char* const* values;  // values[0] is the program's own name
};

// The program's arguments in UTF-8: on Windows read anew from the UTF-16
// command line, elsewhere `argv` as it is.
Arguments utf8_arguments(int argc, char* argv[]);

// How many processors the program may run on: those of its CPU affinity
// where the system tells, else those of the machine; at least 1.
unsigned processor_count();

// Writes to standard output. Write failures are not reported: the console
// only informs, and a conversion does not depend on it.
void console_write(const char* text, std::size_t length);
void console_write(const char* text);

// Writes "`message` 'name'" and a line end.
void console_report(const char* message, const char* name);

#if defined(_WIN32)
// The UTF-16 form of a UTF-8 file name of at most 63 bytes, for the wide
// file calls: it has at most as many units as the name has bytes.
struct WideName {
    wchar_t text[64];
};

// False when `name` is too long or not UTF-8.
bool to_wide_name(const char* name, WideName& wide);
#endif
