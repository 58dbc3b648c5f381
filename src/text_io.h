// Text-mode files, as the converter's users know them from MS-DOS, on POSIX
// systems and on Windows.
//
// Reading drops every carriage return and stops at a Ctrl-Z (code 26), so a
// TXT file reads alike whether its lines end in CR LF or LF; a UTF-8 byte
// order mark at the very start is passed over. Writing ends each line with
// CR LF, the line end of the RAW format. Lines are read whole in a fixed
// buffer: a line longer than the buffer reaches the scanner part by part.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "line_text.h"

constexpr std::size_t text_buffer_size = 64 * 1024;

// Which file an open file is: its device and its number there.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t file;
};

struct TextInput {
    int fd;
    bool ended;             // end of file or Ctrl-Z reached: nothing more is read
    bool failed;            // a read failed; what is buffered is not to be trusted
    bool at_start;          // nothing read yet: a byte order mark may come
    FileIdentity identity;  // for the same-file check
    char* next;             // text read but not yet handed out: [next, end)
    char* end;
    char buffer[text_buffer_size + line_padding];  // room for the NUL after a part and more
};

// The buffer holds whole lines only when it is written out, so the file
// always ends on a whole line unless a write fails part-way; the file is then
// cut back to one.
struct TextOutput {
    int fd;
    bool failed;                     // a write failed: nothing more is written
    bool is_regular_file;            // can be cut back after a failed write
    std::uint64_t whole_lines_size;  // bytes in the file, all of them whole lines
    std::size_t used;
    char buffer[text_buffer_size];
};

// Opens `name` for reading; false when it cannot be opened or is a directory.
bool open_text_input(TextInput& input, const char* name);

// True when `name` is the open input under another name or the same name:
// opening it for writing would empty the input.
bool is_same_file(const TextInput& input, const char* input_name, const char* name);

// Starts the next line, without its line end. False when no line is left or
// a read failed (`input.failed` tells which). Before the next line is
// started, the rest of this one must be passed over (skip_rest_of_line).
bool start_line(TextInput& input, LineText& line);

void close_text_input(TextInput& input);

// Creates `name`, or empties it when it exists; false when that fails.
bool open_text_output(TextOutput& output, const char* name);

// Writes out what is buffered; after a failure it only empties the buffer.
// A write that fails part-way leaves the file cut back to its last whole line.
void flush_output(TextOutput& output);

// Room for `size` characters (at most text_buffer_size), or null once a write
// has failed. The characters become part of the file with commit_output.
// Called for every line, so kept inline.
inline char* reserve_output(TextOutput& output, std::size_t size)
{
    assert(size <= text_buffer_size);
    if (text_buffer_size - output.used < size)
        flush_output(output);
    return output.failed ? nullptr : output.buffer + output.used;
}

inline void commit_output(TextOutput& output, const char* end)
{
    assert(end >= output.buffer + output.used && end <= output.buffer + text_buffer_size);
    output.used = static_cast<std::size_t>(end - output.buffer);
}

// Writes the RAW line end (CR LF) at `out`; returns the position after it.
inline char* put_line_end(char* out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// Writes what is buffered and closes the file; false when any write, or the
// close, failed.
bool close_text_output(TextOutput& output);
