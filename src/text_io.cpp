#include "text_io.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

namespace {

// ---- The system calls used, on POSIX and on Windows ----

#if defined(_WIN32)

int open_failure(int error)
{
    errno = error;
    return -1;
}

// Opens a file by its UTF-8 name with the wide call, which takes any name,
// in binary mode: the text rules here are this file's own, alike
// everywhere. A file written may be deleted through its descriptor, should
// an interrupt come. A name that leads to a device (a console, a printer, a
// serial port, "nul") is no file: it is refused before it is opened, and so
// is whatever else opens as a character device.
int open_file(const char* name, int flags)
{
    std::wstring wide;
    if (!to_wide_name(name, wide))
        return open_failure(ENOENT);
    const bool writing = (flags & O_WRONLY) != 0;
    const DWORD disposition = !writing                ? OPEN_EXISTING
                              : (flags & O_EXCL) != 0 ? CREATE_NEW
                                                      : CREATE_ALWAYS;
    auto open_with = [&](DWORD access) {
        return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = open_with(writing ? GENERIC_WRITE | DELETE : GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE && writing && GetLastError() == ERROR_ACCESS_DENIED)
        handle = open_with(GENERIC_WRITE);  // a folder where files may be written, not deleted
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return open_failure(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
                                                                                        : ENOENT);
    }
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
        CloseHandle(handle);
        return open_failure(ENODEV);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

bool is_regular_file(int fd)
{
    struct _stat64 status {};
    return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool is_folder(const char* name)
{
    std::wstring wide;
    if (!to_wide_name(name, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool cut_file(int fd, std::uint64_t size)
{
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

long read_some(int fd, char* buffer, std::size_t size)
{
    return _read(fd, buffer, static_cast<unsigned>(size));
}

long write_some(int fd, const char* data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(size));
}

#else

int open_file(const char* name, int flags) { return open(name, flags | O_CLOEXEC, 0666); }

bool is_regular_file(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool is_folder(const char* name)
{
    struct stat status {};
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

bool cut_file(int fd, std::uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

long read_some(int fd, char* buffer, std::size_t size) { return read(fd, buffer, size); }

long write_some(int fd, const char* data, std::size_t size) { return write(fd, data, size); }

#endif

// ---- Text mode ----

constexpr char ctrl_z = 26;

char* find_char(char* from, const char* end, char c)
{
    return static_cast<char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// Reads what comes next from the file into [at, limit) and returns its end:
// `at` itself once the file has ended or a read has failed, which `input`
// then tells.
char* read_bytes(TextInput& input, char* at, char* limit)
{
    for (;;) {
        const long count = read_some(input.fd, at, static_cast<std::size_t>(limit - at));
        if (count > 0)
            return at + count;
        if (count < 0 && errno == EINTR)
            continue;
        input.file_ended = true;
        input.failed = count < 0;
        return at;
    }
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
        end = drop_carriage_returns(long_line.buffer, end);
        char* const line_feed = find_char(long_line.buffer, end, '\n');
        long_line.rest = line_feed != nullptr ? line_feed + 1 : end;
        long_line.rest_end = end;
        if (line_feed != nullptr) {
            long_line.ended_by_line_feed = true;
            return make_part(line, long_line.buffer, line_feed, true);
        }
        if (end != long_line.buffer || long_line.input->ended)
            return make_part(line, long_line.buffer, end, long_line.input->ended);
    }
}

// Writes `size` bytes; returns how many were written before a write failed,
// or `size`.
std::size_t write_all(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const long count = write_some(fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

// After a failed write, cuts the file back to the end of the last whole line
// in it, so that a reader that ignores the failure finds no value cut short.
// Of `text`, `written` bytes reached the file. Where the output cannot be cut
// (a pipe, a device), it is left as it is.
void cut_to_whole_lines(const TextOutput& output, const char* text, std::size_t written)
{
    if (!output.is_regular_file)
        return;
    std::size_t kept = written;
    while (kept > 0 && text[kept - 1] != '\n')
        --kept;
    cut_file(output.fd, output.whole_lines_size + kept);
}

}  // namespace

char* drop_carriage_returns(char* from, char* end)
{
    char* out = from;
    for (char* in = from;;) {
        char* carriage_return = find_char(in, end, '\r');
        char* stop = carriage_return != nullptr ? carriage_return : end;
        if (out != in)
            std::memmove(out, in, static_cast<std::size_t>(stop - in));
        out += stop - in;
        if (carriage_return == nullptr)
            return out;
        in = carriage_return + 1;
        if (in < end && *in == '\n')
            *out++ = ' ';
    }
}

bool open_text_input(TextInput& input, const char* name)
{
    input.fd = open_file(name, O_RDONLY);
    if (input.fd < 0)
        return false;
    struct stat status {};
    if (fstat(input.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(input.fd);
        return false;
    }
    input.identified = identify_open(input.fd, input.identity);
    input.ended = input.file_ended = input.failed = false;
    input.at_start = true;
    input.encoding = TextEncoding::bytes;
    input.units_begin = input.units_end = 0;
    return true;
}

bool is_same_file(const TextInput& input, const char* input_name, const char* name)
{
    FileIdentity identity{};
    return std::strcmp(input_name, name) == 0 ||
           (input.identified && identify_named(name, identity) && identity == input.identity);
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
                     char* limit)
{
    long_line = {&input, buffer, limit, nullptr, nullptr, false};
    end = drop_carriage_returns(buffer, end);
    long_line.rest = long_line.rest_end = end;
    attach_source<LongLine, next_part_of_long_line>(line, long_line);
    if (end == buffer && !input.ended)  // only carriage returns so far
        next_part_of_long_line(long_line, line);
    else
        make_part(line, buffer, end, input.ended);
}

void close_text_input(TextInput& input) { close(input.fd); }

OutputOpening open_text_output(TextOutput& output, const char* name, bool only_new)
{
    output.fd = open_file(name, O_WRONLY | O_CREAT | (only_new ? O_EXCL : O_TRUNC));
    output.failed = false;
    output.whole_lines_size = 0;
    if (output.fd < 0)
        return errno == EEXIST && !is_folder(name) ? OutputOpening::already_exists
                                                   : OutputOpening::failed;
    output.is_regular_file = is_regular_file(output.fd);
    return OutputOpening::opened;
}

void write_lines(TextOutput& output, const char* text, std::size_t size)
{
    if (output.failed)
        return;
    const std::size_t written = write_all(output.fd, text, size);
    if (written < size) {
        output.failed = true;
        cut_to_whole_lines(output, text, written);
    } else {
        output.whole_lines_size += written;
    }
}

bool close_text_output(TextOutput& output)
{
    if (close(output.fd) != 0)
        output.failed = true;
    return !output.failed;
}
