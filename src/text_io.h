// Text-mode files, as the converter's users know them from MS-DOS, on POSIX
// systems and on Windows.
//
// Reading stops at a Ctrl-Z (code 26), and a UTF-8 byte order mark at the
// very start is passed over. A UTF-16 byte order mark at the very start
// (FF FE, little-endian; FE FF, big-endian) makes the file UTF-16: each code
// unit below 128 is that character, any other one the character
// non_ascii_unit, which no number and no blank contains. Every carriage
// return is then dropped (drop_carriage_returns), so that a TXT file reads
// alike whether its lines end in CR LF or LF. Writing leaves only whole
// lines in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include <meshcvt/meshcvt.h>

#include "line_text.h"
#include "platform.h"

namespace meshcvt::core {

// What a UTF-16 code unit of 128 or more reads as.
constexpr char non_ascii_unit = '\x80';

enum class TextEncoding : unsigned char { bytes, utf16_little_endian, utf16_big_endian };

struct TextInput {
    int fd;                // the file read, or the file a caller's text comes from, or -1
    meshcvt_read_fn read;  // the caller's function, or null for the file
    void* read_context;
    std::uint64_t bytes_read;  // bytes of the file, before the text rules
    int error;                 // the system's error of a failed read, or 0
    bool ended;                // end of file or Ctrl-Z reached: no more text is handed over
    bool file_ended;           // the file has nothing more to read, or a read failed
    bool failed;               // a read failed
    bool at_start;             // nothing read yet: a byte order mark may come
    TextEncoding encoding;     // found from the byte order mark
    bool identified;           // a pipe may have no identity on Windows
    FileIdentity identity;     // for the same-file check
    // UTF-16 bytes read from the file and not yet made text: [units_begin, units_end).
    std::size_t units_begin;
    std::size_t units_end;
    char units[16 * 1024];
};

// Opens `name` for reading; false when it cannot be opened or is a
// directory, `error` then telling why.
bool open_text_input(TextInput& input, const char* name);

// Reads what read(context, ...) returns (see meshcvt_read_fn).
void open_stream_input(TextInput& input, meshcvt_read_fn read, void* context);

// The same for text that comes from the file `name`, which is opened only
// to be known (is_input_file), never read; false when it cannot be opened,
// as for open_text_input.
bool open_named_stream_input(TextInput& input, const char* name, meshcvt_read_fn read,
                             void* context);

// Whether the file open as `fd` is the open input.
bool is_input_file(const TextInput& input, int fd);

// Reads text into [at, limit) until it is full or the input has ended (at
// its end, a Ctrl-Z or a failed read: `input` tells which); returns the end
// of what was read. Carriage returns are left in. The first read of an input
// needs room for three bytes at least.
char* read_text(TextInput& input, char* at, char* limit);

// Told of each part of a long line read: call(context) returns false to
// read no more, the line then ending there as if the input did.
struct PartRead {
    bool (*call)(void* context);
    void* context;
};

// A line too long for the memory that holds it, read part by part into one
// buffer as the scanner asks for more. Once the line has ended, [rest,
// rest_end) is the text that followed it in its last part, and
// `ended_by_line_feed` tells whether it ended at a line feed, and so was
// read whole even if a read failed after it; `held_text`, whether it held
// anything but carriage returns (without either, it is no line: text mode
// leaves nothing of it).
struct LongLine {
    TextInput* input;
    char* buffer;
    char* limit;
    char* rest;
    char* rest_end;
    bool ended_by_line_feed;
    PartRead part_read;
    bool held_text;
};

// Starts handing over a long line whose first part, carriage returns still
// in, is [buffer, end); later parts are read into [buffer, limit), which
// must be followed by line_padding bytes that may be read.
void start_long_line(LongLine& long_line, LineText& line, TextInput& input, char* buffer, char* end,
                     char* limit, PartRead part_read);

void close_text_input(TextInput& input);

// Called before and after each write to a file, where set: a caller that
// empties the file on an interrupt handled on another thread holds that
// interrupt off there, so that no write lands in the file after it.
struct WriteFence {
    void (*enter)();
    void (*leave)();
};

// Only whole lines are written, so the file always ends on a whole line
// unless a write fails part-way; the file is then cut back to one.
struct TextOutput {
    int fd;                  // -1 for a caller's function
    meshcvt_write_fn write;  // the caller's function, or null
    void* write_context;
    bool failed;                     // a write failed: nothing more is written
    int error;                       // the system's error of the call that failed, or 0
    bool is_regular_file;            // can be cut back after a failed write
    std::uint64_t whole_lines_size;  // bytes in the file, all of them whole lines
    WriteFence fence;                // none until the caller sets one, once the file is open
};

// Creates `name` as a new file (see create_file): created, or exists when
// something has that name already, which is left as it was.
FileCreation create_text_output(TextOutput& output, const char* name);

// Opens the existing file that `name` leads to, its text left in it until
// empty_text_output; false when it cannot be opened.
bool open_existing_text_output(TextOutput& output, const char* name);

// Empties a regular file opened by open_existing_text_output (a FIFO or a
// device is written as it is); false when it cannot be emptied.
bool empty_text_output(TextOutput& output);

// Writes through write(context, ...) (see meshcvt_write_fn).
void open_stream_output(TextOutput& output, meshcvt_write_fn write, void* context);

// Writes [text, text + size), whole lines; nothing once a write has failed,
// and nothing at all for no text.
// A write that fails part-way leaves the file cut back to its last whole
// line. Returns how much of the text the output holds as whole lines: all
// of it, or after a failure the lines that reached it (where a pipe cannot
// be cut, the end of a line cut short is not counted).
std::size_t write_lines(TextOutput& output, const char* text, std::size_t size);

// Closes the file; false when any write, or the close, failed.
bool close_text_output(TextOutput& output);

}  // namespace meshcvt::core
