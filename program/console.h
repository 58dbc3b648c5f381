// What the user sees on standard output: the messages, the running count
// and the warnings. The console only informs: a write to it that fails is
// passed over and never fails a run, and once standard output is found to
// be a file of the run, nothing more is written to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meshcvt::program {

// Writes to standard output: at once to a terminal, else in pieces of a few
// KiB, the rest by console_flush, which the program calls before it ends.
void console_write(const char* text, std::size_t length);
void console_write(const char* text);
void console_flush();

// Writes "`message` 'name'" and a line end.
void console_report(const char* message, const char* name);

// From now on writes nothing to standard output when it may be the file open
// as `fd`, or the existing file `name` leads to (a run's input or output):
// console text must not land in its files, as with "meshcvt scene >
// scene.raw" or "meshcvt scene >> scene.txt". Each file the run names is
// looked at before any message can be written, whatever the outcome.
void keep_console_out_of(int fd);
void keep_console_out_of_named(const char* name);

// The running count: every tenth line, each count followed by a carriage
// return, so that each shows over the last.
struct RunningCount {
    std::uint64_t lines_shown;  // the count the last shown one stands for
};

// Shows the counts from the last one shown up to `lines_read` lines.
void show_running_count(RunningCount& count, std::uint64_t lines_read);

}  // namespace meshcvt::program
