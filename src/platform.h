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

namespace meshcvt::core {

// Readies the process before any file is opened. On POSIX, SIGPIPE and SIGXFSZ
// are ignored, so that a console whose reader has gone, or a file-size limit,
// shows as a failed write instead of killing the program; and each of
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes the place of standard output. Interrupts are
// caught for remove_on_interrupt (SIGINT, SIGTERM and SIGHUP, but not one
// that the program was started with ignored, as nohup starts it, and none
// is unblocked; on Windows Ctrl-C, Ctrl-Break and the console window
// closing). Then finds what standard output is. False when a closed
// descriptor cannot be filled.
bool prepare_process();

struct Arguments {
    int count;
    const char* const* values;  // values[0] is the program's own name
};

// The program's arguments in UTF-8: on Windows read anew from the UTF-16
// command line, elsewhere `argv` as it is. False when there is too little
// memory to hold them (Windows only).
bool utf8_arguments(int argc, char* argv[], Arguments& arguments);

// The most bytes a file name may take, its NUL included: on POSIX PATH_MAX;
// on Windows 32,767 UTF-16 units of up to three UTF-8 bytes each.
#if defined(_WIN32)
constexpr std::size_t name_size = 3 * 32767 + 1;
#else
constexpr std::size_t name_size = 4096;
#endif

// Whether the system can open a file by this name: on POSIX at most
// PATH_MAX - 1 bytes, on Windows at most 32,767 UTF-16 units (longer than
// MAX_PATH, names are opened in their long-path form).
bool is_name_length_allowed(const char* name);

// The length of `name` as the system opens it: on Windows the points and
// blanks at its end are passed over ("scene.txt." opens scene.txt).
std::size_t opened_name_length(const char* name);

// How many processors the program may run on: those of its CPU affinity
// where the system tells, else those of the machine; at least 1.
unsigned processor_count();

// ---- Memory and threads ----

// Memory for a run's blocks, aligned to the cache line so that no two
// threads' blocks share one; null when the system has too little. Never
// throws: an allocation that fails is a report, not an exception.
void* allocate_memory(std::size_t size);
void free_memory(void* memory);

// A thread of the conversion's own.
struct Thread {
    std::uintptr_t handle;
    void (*run)(void* context);
    void* context;
};

// Starts run(context) on a new thread; false when the system cannot start
// one. `thread` must stay where it is until join_thread. On POSIX the thread
// starts with SIGINT, SIGTERM and SIGHUP blocked, so that an interrupt is
// handled on the thread that writes the output, never beside a write.
bool start_thread(Thread& thread, void (*run)(void* context), void* context);
void join_thread(Thread& thread);

// ---- Files ----

// Opens `name` for reading, in binary: the program's text rules are its own,
// alike everywhere. Returns the descriptor, or -1 when the file cannot be
// opened or is a folder. On Windows a name that leads to a device (a console,
// a printer, "nul", with any extension, in any folder) is no file.
int open_for_reading(const char* name);

enum class FileCreation { created, exists, failed };

// Creates `name` as a new, empty file for writing, in binary, and never
// through a symbolic link: exists when anything has that name already (a
// file, a folder, a link, even one that leads nowhere), which is then left
// as it was. On Windows the descriptor may delete its file, for
// remove_on_interrupt.
FileCreation create_file(const char* name, int& fd);

// Opens the existing file that `name` leads to (links followed) for
// writing, in binary, and leaves its text as it is; -1 when there is none,
// or it is a folder or (on Windows) a device. A FIFO waits for a reader.
int open_existing_file(const char* name);

// Whether `name` leads to something that is not a folder (links followed).
bool names_existing_file(const char* name);

// The most bytes the last part of a path takes, its NUL included: 255 bytes
// on Linux, 255 UTF-16 units of up to three UTF-8 bytes each on Windows.
constexpr std::size_t file_name_size = 3 * 255 + 1;

// The file name (the last part of its path) of the file open as `fd`,
// opened as `name`, links resolved, into [file_name, file_name + size) with
// its NUL; false when the system cannot tell. A hard link has a name of its
// own: this is the name it was opened by.
bool opened_file_name(int fd, const char* name, char* file_name, std::size_t size);

// Each call below that fails sets errno to tell why, on Windows too.

// Reads up to `size` bytes; returns how many, 0 at the end of the file, or
// -1 when the read failed. Interrupted reads are tried again.
long read_file(int fd, char* buffer, std::size_t size);

// Writes up to `size` bytes; returns how many, or -1 when the write failed.
// Interrupted writes are tried again. A write to a pipe with no reader, or
// past the file-size limit, fails (EPIPE, EFBIG) without SIGPIPE or SIGXFSZ
// reaching the process, whatever their handling: the library's caller may
// leave them at their defaults, which end the process.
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

// Empties the regular file open as `fd` and removes it under the name it
// was opened as, links followed, if that name still leads to it; a file
// that is no regular file is left alone. On Windows the descriptor must have
// been opened with the right to delete (see create_file) for the file to
// be removed; it is emptied in any case.
void remove_opened_file(int fd, const char* name);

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

}  // namespace meshcvt::core
