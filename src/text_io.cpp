#include "text_io.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace meshcvt::core {

namespace {

// ---- Text mode ----

constexpr char ctrl_z = 26;

// Reads what comes next from the file into [at, limit) and returns its end:
// `at` itself once the file has ended or a read has failed, which `input`
// then tells.
char* read_bytes(TextInput& input, char* at, char* limit)
{
    const auto room = static_cast<std::size_t>(limit - at);
    long count = 0;
    if (input.read == nullptr) {
        count = read_file(input.fd, at, room);
        if (count < 0)
            input.error = errno;
    } else {
        const std::ptrdiff_t taken = input.read(input.read_context, at, room);
        count = taken < 0 || static_cast<std::size_t>(taken) > room ? -1 : static_cast<long>(taken);
    }
    if (count > 0) {
        input.bytes_read += static_cast<std::uint64_t>(count);
        return at + count;
    }
    input.file_ended = true;
    input.failed = count < 0;
    return at;
}

std::size_t units_held(const TextInput& input) { return input.units_end - input.units_begin; }

// Turns the UTF-16 bytes held into text at [at, limit), reading more from
// the file when fewer than a code unit's two are held; returns the end of
// the text. An odd byte at the end of the file is a unit of its own.
char* read_utf16(TextInput& input, char* at, char* limit)
{
    if (units_held(input) < 2 && !input.file_ended) {
        const std::size_t held = units_held(input);
        std::memmove(input.units, input.units + input.units_begin, held);
        char* const end = read_bytes(input, input.units + held, input.units + sizeof input.units);
        input.units_begin = 0;
        input.units_end = static_cast<std::size_t>(end - input.units);
    }
    const bool little_endian = input.encoding == TextEncoding::utf16_little_endian;
    const char* unit = input.units + input.units_begin;
    const std::size_t count = std::min(units_held(input) / 2, static_cast<std::size_t>(limit - at));
    for (std::size_t i = 0; i < count; ++i, unit += 2) {
        const unsigned first = static_cast<unsigned char>(unit[0]);
        const unsigned second = static_cast<unsigned char>(unit[1]);
        const unsigned value = little_endian ? first | second << 8 : first << 8 | second;
        *at++ = value < 128 ? static_cast<char>(value) : non_ascii_unit;
    }
    input.units_begin += 2 * count;
    if (input.file_ended && units_held(input) == 1 && at < limit) {
        *at++ = non_ascii_unit;
        ++input.units_begin;
    }
    return at;
}

// The first read of an input, into room for three bytes: its first three
// bytes, or fewer when the file is shorter, so that a byte order mark split
// over several reads is seen too. A UTF-8 mark is passed over; a UTF-16 mark
// sets the encoding, and the byte after it is kept for the first code unit.
// Returns the end of the text read.
char* read_start(TextInput& input, char* at)
{
    input.at_start = false;
    char* end = at;
    while (end - at < 3 && !input.file_ended)
        end = read_bytes(input, end, at + 3);
    const auto length = static_cast<std::size_t>(end - at);
    if (length == 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0)
        return at;
    const bool little_endian = length >= 2 && std::memcmp(at, "\xFF\xFE", 2) == 0;
    if (!little_endian && !(length >= 2 && std::memcmp(at, "\xFE\xFF", 2) == 0))
        return end;
    input.encoding =
        little_endian ? TextEncoding::utf16_little_endian : TextEncoding::utf16_big_endian;
    input.units_begin = 0;
    input.units_end = length - 2;
    std::memcpy(input.units, at + 2, input.units_end);
    return at;
}

// Reads the next part of a long line into the buffer and makes it the part
// in hand; false once the line has ended. A read that brings only carriage
// returns is no part: the next read follows. The text after the line's end
// is kept for the lines that follow.
bool next_part_of_long_line(LongLine& long_line, LineText& line)
{
    for (;;) {
        char* end = read_text(*long_line.input, long_line.buffer, long_line.limit);
        if (!long_line.part_read.call(long_line.part_read.context))
            long_line.input->ended = true;  // nothing more is read
        end = drop_carriage_returns(long_line.buffer, end);
        char* const line_feed = find_char(long_line.buffer, end, '\n');
        long_line.rest = line_feed != nullptr ? line_feed + 1 : end;
        long_line.rest_end = end;
        if (line_feed != nullptr) {
            long_line.ended_by_line_feed = true;
            long_line.held_text |= line_feed != long_line.buffer;
            return make_part(line, long_line.buffer, line_feed, true);
        }
        long_line.held_text |= end != long_line.buffer;
        if (end != long_line.buffer || long_line.input->ended)
            return make_part(line, long_line.buffer, end, long_line.input->ended);
    }
}

// Writes `size` bytes; returns how many were written before a write failed,
// or `size`. A caller's function takes all of them or none.
std::size_t write_all(TextOutput& output, const char* data, std::size_t size)
{
    if (output.write != nullptr)
        return output.write(output.write_context, data, size) == 0 ? size : 0;
    std::size_t done = 0;
    while (done < size) {
        if (output.fence.enter != nullptr)
            output.fence.enter();
        const long count = write_file(output.fd, data + done, size - done);
        if (output.fence.leave != nullptr)
            output.fence.leave();
        if (count <= 0) {
            output.error = errno;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

// After a failed write, cuts the file back to the end of the last whole line
// in it, so that a reader that ignores the failure finds no value cut short.
// Of `text`, `written` bytes reached the file. Where the output cannot be cut
// (a pipe, a device), it is left as it is. Returns the whole lines' bytes.
std::size_t cut_to_whole_lines(const TextOutput& output, const char* text, std::size_t written)
{
    std::size_t kept = written;
    while (kept > 0 && text[kept - 1] != '\n')
        --kept;
    if (output.is_regular_file)
        cut_file(output.fd, output.whole_lines_size + kept);
    return kept;
}

// Readies an output for its first write.
void start_writing(TextOutput& output)
{
    output.write = nullptr;
    output.write_context = nullptr;
    output.failed = false;
    output.error = 0;
    output.whole_lines_size = 0;
    output.fence = {nullptr, nullptr};
    output.is_regular_file = output.fd >= 0 && is_regular_file(output.fd);
}

// Readies an input that is open for its first read.
void start_reading(TextInput& input)
{
    input.bytes_read = 0;
    input.error = 0;
    input.ended = input.file_ended = input.failed = false;
    input.at_start = true;
    input.encoding = TextEncoding::bytes;
    input.units_begin = input.units_end = 0;
}

}  // namespace

bool open_text_input(TextInput& input, const char* name)
{
    input.fd = open_for_reading(name);
    if (input.fd < 0) {
        input.error = errno;
        return false;
    }
    input.read = nullptr;
    input.identified = identify_open(input.fd, input.identity);
    start_reading(input);
    return true;
}

bool is_input_file(const TextInput& input, int fd)
{
    FileIdentity identity{};
    return input.identified && identify_open(fd, identity) && identity == input.identity;
}

char* read_text(TextInput& input, char* at, char* limit)
{
    while (!input.ended && at < limit) {
        char* const start = at;
        if (input.at_start) {
            assert(limit - at >= 3);
            at = read_start(input, at);
        } else if (input.encoding == TextEncoding::bytes) {
            at = read_bytes(input, at, limit);
        } else {
            at = read_utf16(input, at, limit);
        }
        if (char* stop = find_char(start, at, ctrl_z)) {
            at = stop;
            input.ended = true;
        }
        if (input.file_ended && units_held(input) == 0)
            input.ended = true;
    }
    return at;
}

void start_long_line(LongLine& long_line, LineText& line, TextInput& input, char* buffer, char* end,
                     char* limit, PartRead part_read)
{
    long_line = {&input, buffer, limit, nullptr, nullptr, false, part_read, false};
    end = drop_carriage_returns(buffer, end);
    long_line.held_text = end != buffer;
    long_line.rest = long_line.rest_end = end;
    attach_source<LongLine, next_part_of_long_line>(line, long_line);
    if (end == buffer && !input.ended)  // only carriage returns so far
        next_part_of_long_line(long_line, line);
    else
        make_part(line, buffer, end, input.ended);
}

void open_stream_input(TextInput& input, meshcvt_read_fn read, void* context)
{
    input.fd = -1;
    input.read = read;
    input.read_context = context;
    input.identified = false;
    start_reading(input);
}

bool open_named_stream_input(TextInput& input, const char* name, meshcvt_read_fn read,
                             void* context)
{
    if (!open_text_input(input, name))
        return false;
    input.read = read;
    input.read_context = context;
    return true;
}

void close_text_input(TextInput& input)
{
    if (input.fd >= 0)
        close_file(input.fd);
}

FileCreation create_text_output(TextOutput& output, const char* name)
{
    const FileCreation creation = create_file(name, output.fd);
    start_writing(output);
    if (creation == FileCreation::failed)
        output.error = errno;
    return creation;
}

bool open_existing_text_output(TextOutput& output, const char* name)
{
    output.fd = open_existing_file(name);
    if (output.fd < 0) {
        const int error = errno;
        start_writing(output);
        output.error = error;
        return false;
    }
    start_writing(output);
    return true;
}

bool empty_text_output(TextOutput& output)
{
    if (!output.is_regular_file || cut_file(output.fd, 0))
        return true;
    output.error = errno;
    return false;
}

std::size_t write_lines(TextOutput& output, const char* text, std::size_t size)
{
    if (output.failed || size == 0)  // a caller's sink is never given nothing
        return 0;
    const std::size_t written = write_all(output, text, size);
    if (written == size) {
        output.whole_lines_size += written;
        return size;
    }
    output.failed = true;
    return cut_to_whole_lines(output, text, written);
}

void open_stream_output(TextOutput& output, meshcvt_write_fn write, void* context)
{
    output.fd = -1;
    start_writing(output);
    output.write = write;
    output.write_context = context;
}

bool close_text_output(TextOutput& output)
{
    if (output.fd >= 0 && !close_file(output.fd) && !output.failed) {
        output.error = errno;
        output.failed = true;
    }
    return !output.failed;
}

}  // namespace meshcvt::core
