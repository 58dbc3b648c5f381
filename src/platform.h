// The process's surroundings on POSIX systems and on Windows: signals, the
// standard descriptors, the arguments, the console (standard output), file
// identities and the lengths of names.
//
// Text inside the program is UTF-8. On Windows, arguments come from the
// UTF-16 command line and names go to the wide file calls, so that a name
// outside the ANSI code page reaches the file system as it was typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Readies the process before any file is opened. On POSIX, SIGPIPE and SIGXFSZ
// are ignored, so that a console whose reader has gone, or a file-size limit,
// shows as a failed write instead of killing the program; and each of
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes the place of standard output. Interrupts are
// caught for remove_on_interrupt (SIGINT, SIGTERM and SIGHUP, but not one
// that the program was started with ignored, as nohup starts it; on Windows
// Ctrl-C, Ctrl-Break and the console window closing). Then sets up the
// console. False when a closed descriptor cannot be filled.
bool prepare_process();

struct Arguments {
    int count;
    const char* const* values;  // values[0] is the program's own name
};

// The program's arguments in UTF-8: on Windows read anew from the UTF-16
// command line, elsewhere `argv` as it is.
Arguments utf8_arguments(int argc, char* argv[]);

// Whether the system can open a file by this name: on POSIX at most
// PATH_MAX - 1 bytes, on Windows at most 32,767 UTF-16 units (longer than
// MAX_PATH, names are opened in their long-path form).
bool is_name_length_allowed(const std::string& name);

// How many processors the program may run on: those of its CPU affinity
// where the system tells, else those of the machine; at least 1.
unsigned processor_count();

// ---- Files ----

// Which file an open file is: its device and its number there.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t file;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.file == b.file;
}

// The identity of an open descriptor, or of the file a name leads to (links
// followed); false when the system cannot tell.
bool identify_open(int fd, FileIdentity& identity);
bool identify_named(const char* name, FileIdentity& identity);

// ---- The console ----

// Writes to standard output. Write failures are not reported: the console
// only informs, and a conversion does not depend on it.
void console_write(const char* text, std::size_t length);
void console_write(const char* text);

// Writes "`message` 'name'" and a line end.
void console_report(const char* message, const char* name);

// From now on writes nothing to standard output when it is the file open as
// `fd` (a run's input or output): console text must not land in its files.
void keep_console_out_of(int fd);

// ---- Interrupts ----

// An interrupt that comes while they are held waits until they are allowed
// again: a file opened in between is guarded before an interrupt can end
// the program.
void hold_interrupts();
void allow_interrupts();

// Until keep_on_interrupt, an interrupt removes the file open as `fd` under
// `name` (if `name` still leads to it) before the program ends by it: a
// half-written file must not look like a finished one. Only one file is
// guarded at a time. On Windows the descriptor must have been opened with
// the right to delete; without it the file is left.
void remove_on_interrupt(int fd, const char* name);
void keep_on_interrupt();

#if defined(_WIN32)
// The UTF-16 form of a UTF-8 file name for the wide file calls, in its
// long-path form ("\\?\C:\...") when longer than MAX_PATH allows. False
// when `name` is not UTF-8, or when it leads to a device (con, nul, aux, com1,
// lpt1 ..., with any extension, in any folder) rather than to a file.
bool to_wide_name(const char* name, std::wstring& wide);
#endif
