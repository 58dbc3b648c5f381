// The program's process on POSIX systems and on Windows: its set-up, its
// arguments, standard output and interrupts. Each system has an
// implementation file of its own. The files a run reads and writes are
// opened, checked and removed by the library's calls (src/platform.h).
//
// Text inside the program is UTF-8. On Windows, arguments come from the
// UTF-16 command line, so that a name outside the ANSI code page reaches the
// file system as it was typed.
#pragma once

#include <cstddef>

#include "text_io.h"

namespace meshcvt::program {

// Readies the process before any file is opened. On POSIX, SIGPIPE and SIGXFSZ
// are ignored, so that a console whose reader has gone, or a file-size limit,
// shows as a failed write instead of killing the program; and each of
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes the place of standard output. Interrupts are
// caught for remove_on_interrupt (SIGINT, SIGTERM and SIGHUP, but not one
// that the program was started with ignored, as nohup starts it, and none
// is unblocked; on Windows Ctrl-C, Ctrl-Break and the console window
// closing, and whether standard output is a console window). False when a
// closed descriptor cannot be filled.
bool prepare_process();

struct Arguments {
    int count;
    const char* const* values;  // values[0] is the program's own name
};

// The program's arguments in UTF-8: on Windows read anew from the UTF-16
// command line, elsewhere `argv` as it is. False when there is too little
// memory to hold them (Windows only).
bool utf8_arguments(int argc, char* argv[], Arguments& arguments);

// ---- Standard output ----

// Writes to standard output straight away, with no buffer of the C
// library's; a console window on Windows gets the text in UTF-16, anything
// else on Windows goes through the C library's descriptor, which writes
// each "\n" as "\r\n" while it is in text mode. Failures are not
// reported: the console only informs.
void write_standard_output(const char* text, std::size_t length);

// Whether standard output is a terminal (on Windows a console window).
bool is_standard_output_terminal();

// Whether standard output may be the file open as `fd`, or the existing file
// `name` leads to. On Windows a disk file whose identity cannot be read (as
// under Wine, started from a Unix shell) may be any file: true.
bool may_be_standard_output(int fd);
bool may_be_standard_output(const char* name);

// ---- Interrupts ----

// An interrupt that comes while they are held waits until they are allowed
// again: a file created or emptied in between is guarded before an
// interrupt can end the program. Held only around calls that cannot wait.
void hold_interrupts();
void allow_interrupts();

// Until keep_on_interrupt, an interrupt empties the file open as `fd` and
// removes it under the name it was opened as (if that name still leads to
// it) before the program ends by it: a half-written file must neither look
// like a finished one nor show under a second name, nor where it cannot be
// removed. Only a regular file is guarded, and only one at a time. On
// Windows the descriptor must have been opened with the right to delete
// (see create_file) for the file to be removed; it is emptied in any case.
void remove_on_interrupt(int fd, const char* name);
void keep_on_interrupt();

// What the output's writes are held in, for the interrupt to find the
// file as no write leaves it: on Windows, where an interrupt is handled on
// a thread of its own, the hold of interrupts while a file is guarded (a
// pipe's writes, which may wait for their reader, are not held); nothing on
// POSIX, where it is handled on the thread that writes, between its writes.
core::WriteFence interrupt_fence();

}  // namespace meshcvt::program
