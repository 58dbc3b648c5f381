// The process's surroundings on POSIX systems and on Windows: signals, the
// standard descriptors, the arguments, standard output, files and their
// identities, and the lengths of names. Every system call the program makes
// is here; each system has an implementation file of its own.
//
// Text inside the program is UTF-8. On Windows, arguments come from the
// UTF-16 command line and names go to the wide file calls, so that a name
// outside the ANSI code page reaches the file system as it was typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meshcvt {

// Readies the process before any file is opened. On POSIX, SIGPIPE and SIGXFSZ
// are ignored, so that a console whose reader has gone, or a file-size limit,
// shows as a failed write instead of killing the program; and each of
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes the place of standard output. Interrupts are
// caught for remove_on_interrupt (SIGINT, SIGTERM and SIGHUP, but not one
// that the program was started with ignored, as nohup starts it; on Windows
// Ctrl-C, Ctrl-Break and the console window closing). Then sets up standard
// output. False when a closed descriptor cannot be filled.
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

// The length of `name` as the system opens it: on Windows the points and
// blanks at its end are passed over ("scene.txt." opens scene.txt).
std::size_t opened_name_length(const char* name);

// How many processors the program may run on: those of its CPU affinity
// where the system tells, else those of the machine; at least 1.
unsigned processor_count();

// ---- Files ----

// Opens `name` for reading, in binary: the program's text rules are its own,
// alike everywhere. Returns the descriptor, or -1 when the file cannot be
// opened or is a folder. On Windows a name that leads to a device (a console,
// a printer, "nul", with any extension, in any folder) is no file.
int open_for_reading(const char* name);

enum class FileOpening { opened, already_exists, failed };

// Opens `name` for writing, in binary: creates it, or empties it when it
// exists; with `only_new`, refuses a name that exists already, which is
// then left as it was (already_exists; a folder is failed). On Windows the
// descriptor may delete its file, for remove_on_interrupt.
FileOpening open_for_writing(const char* name, bool only_new, int& fd);

// Reads up to `size` bytes; returns how many, 0 at the end of the file, or
// -1 when the read failed. Interrupted reads are tried again.
long read_file(int fd, char* buffer, std::size_t size);

// Writes up to `size` bytes; returns how many, or -1 when the write failed.
// Interrupted writes are tried again.
long write_file(int fd, const char* data, std::size_t size);

// Whether the file open as `fd` is a regular file, which can be cut back.
bool is_regular_file(int fd);

// Cuts the file open as `fd` to `size` bytes; false when it cannot.
bool cut_file(int fd, std::uint64_t size);

// Closes `fd`; false when the close failed (a write not yet made failed).
bool close_file(int fd);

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

// ---- Standard output ----

// Writes to standard output; a console window on Windows gets the text in
// UTF-16, each "\n" as "\r\n". Failures are not reported: the console only
// informs.
void write_standard_output(const char* text, std::size_t length);

// Whether standard output is the file open as `fd`.
bool is_standard_output(int fd);

// ---- Interrupts ----

// An interrupt that comes while they are held waits until they are allowed
// again: a file opened in between is guarded before an interrupt can end
// the program.
void hold_interrupts();
void allow_interrupts();

// Until keep_on_interrupt, an interrupt removes the file open as `fd` under
// `name` (if `name` still leads to it) before the program ends by it: a
// half-written file must not look like a finished one. Only a regular file
// is guarded, and only one at a time. On Windows the descriptor must have
// been opened with the right to delete (see open_for_writing); without it
// the file is left.
void remove_on_interrupt(int fd, const char* name);
void keep_on_interrupt();

}  // namespace meshcvt
