// The library's surroundings on POSIX systems and on Windows: files and
// their identities, the lengths of names, memory and threads. Every system
// call the library makes is here; each system has an implementation file of
// its own. Nothing here touches the process as a whole: no signal handler,
// no argument, no standard output (the program's own layer, in program/,
// does that, and calls these for the files).
//
// Text inside the library is UTF-8. On Windows, names go to the wide file
// calls, so that a name outside the ANSI code page reaches the file system
// as it was typed.
#pragma once

#include <cstddef>
#include <cstdint>
#if !defined(_WIN32)
#include <csignal>
#endif

namespace meshcvt::core {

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

#if !defined(_WIN32)
// The interrupts: those the library's threads start with blocked, and the
// program catches.
constexpr int interrupt_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t interrupt_signals();
#endif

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
// empty_and_remove.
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

// Whether the file open as `fd` may be the file open as `other`, or the
// existing file `name` leads to (links followed): false when either is not
// there. On Windows a disk file whose identity cannot be read (as standard
// output under Wine, started from a Unix shell) may be any file: true.
bool may_be_same_file(int fd, int other);
bool may_be_same_file(int fd, const char* name);

// ---- Files removed later ----

// A regular file found ahead by the name it was opened as, so that it can
// be emptied and removed later by calls that are safe where an interrupt is
// handled: in a signal handler on POSIX, on the console handler's thread on
// Windows.
struct FileToRemove {
    int fd;
    int folder;                     // POSIX: its own name's folder, open; -1 when not found
    char own_name[file_name_size];  // POSIX: its own name there
};

// Finds the file open as `fd`, opened as `name`, links followed; false, and
// nothing held, when it is no regular file (on Windows no disk file): a
// FIFO or a device is left alone. Not found by its name, it is still
// emptied, only not removed.
bool find_file_to_remove(int fd, const char* name, FileToRemove& file);

// Empties the file, so that no name it has shows partial text, and removes
// it if its own name still leads to it. On Windows the descriptor must have
// been opened with the right to delete (see create_file) for the file to be
// removed; it is emptied in any case.
void empty_and_remove(const FileToRemove& file);

// Lets go of what find_file_to_remove holds.
void release_file_to_remove(FileToRemove& file);

}  // namespace meshcvt::core
