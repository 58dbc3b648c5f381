#include "text_io.h"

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
#else
#include <unistd.h>
#endif

namespace {

// ---- The system calls used, on POSIX and on Windows ----

constexpr int console = 1;  // standard output's file descriptor

#if defined(_WIN32)

// Binary mode: the text rules here are this file's own, alike everywhere.
constexpr int open_flags = O_BINARY | O_NOINHERIT;

long read_some(int fd, char* buffer, std::size_t size)
{
    return _read(fd, buffer, static_cast<unsigned>(size));
}

long write_some(int fd, const char* data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(size));
}

bool identify(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return false;
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

bool identify_open(int fd, FileIdentity& identity)
{
    return identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

// Opens the named file only to ask which it is: no access, all sharing.
bool identify_named(const char* name, FileIdentity& identity)
{
    const HANDLE handle =
        CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool identified = identify(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identified;
}

#else

constexpr int open_flags = O_CLOEXEC;

long read_some(int fd, char* buffer, std::size_t size) { return read(fd, buffer, size); }

long write_some(int fd, const char* data, std::size_t size) { return write(fd, data, size); }

FileIdentity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool identify_open(int fd, FileIdentity& identity)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return false;
    identity = identity_of(status);
    return true;
}

bool identify_named(const char* name, FileIdentity& identity)
{
    struct stat status {};
    if (stat(name, &status) != 0)
        return false;
    identity = identity_of(status);
    return true;
}

#endif

// ---- Text mode ----

constexpr char ctrl_z = 26;

char* find_char(char* from, const char* end, char c)
{
    return static_cast<char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// Removes the carriage returns from [from, end) in place; returns the new end.
// A CR right before a LF becomes a blank instead, which scans the same as
// nothing at the end of a line, and spares moving the rest of the text for
// every line of a file with CR LF line ends.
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

// Appends text to the buffer after `input.end`; false when none came because
// the input ended, a read failed, or the buffer is full.
bool read_more(TextInput& input)
{
    char* const limit = input.buffer + text_buffer_size;
    while (!input.ended && input.end < limit) {
        const long count =
            read_some(input.fd, input.end, static_cast<std::size_t>(limit - input.end));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            input.ended = true;
            input.failed = count < 0;
            return false;
        }
        char* end = input.end + count;
        if (char* stop = find_char(input.end, end, ctrl_z)) {
            end = stop;
            input.ended = true;
        }
        end = drop_carriage_returns(input.end, end);
        if (end > input.end) {
            input.end = end;
            return true;
        }
    }
    return false;
}

// Empties the buffer and reads into it.
bool read_fresh(TextInput& input)
{
    input.next = input.end = input.buffer;
    return read_more(input);
}

// Moves the unread text to the front of the buffer, to make room after it.
void make_room(TextInput& input)
{
    const std::size_t unread = static_cast<std::size_t>(input.end - input.next);
    std::memmove(input.buffer, input.next, unread);
    input.next = input.buffer;
    input.end = input.buffer + unread;
}

// Marks the end of a part of a line handed to the scanner with a NUL.
char* mark_part_end(char* end)
{
    *end = '\0';
    return end;
}

// Reads the next part of a line longer than the buffer into the buffer and
// returns its end: it starts at the buffer's start. An empty part means the
// line has ended.
char* read_next_part(TextInput& input)
{
    if (!read_fresh(input)) {
        input.in_long_line = false;
        return mark_part_end(input.buffer);
    }
    char* part_end = find_char(input.next, input.end, '\n');
    if (part_end != nullptr) {
        input.in_long_line = false;
        input.next = part_end + 1;
    } else {
        part_end = input.next = input.end;
    }
    return mark_part_end(part_end);
}

bool more_of_line(LineText& line)
{
    TextInput& input = *static_cast<TextInput*>(line.source);
    if (!input.in_long_line)
        return false;
    line.end = read_next_part(input);
    line.next = input.buffer;
    if (!input.in_long_line)  // this part is the last
        line.more = nullptr;
    return line.next != line.end;
}

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const long count = write_some(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool open_text_input(TextInput& input, const char* name)
{
    input.fd = open(name, O_RDONLY | open_flags);
    if (input.fd < 0)
        return false;
    struct stat status {};
    if (fstat(input.fd, &status) != 0 || S_ISDIR(status.st_mode) ||
        !identify_open(input.fd, input.identity)) {
        close(input.fd);
        return false;
    }
    input.ended = input.failed = input.in_long_line = false;
    input.next = input.end = input.buffer;
    std::memset(input.buffer, 0, sizeof input.buffer);  // the scanner may read past a part
    return true;
}

bool is_same_file(const TextInput& input, const char* input_name, const char* name)
{
    FileIdentity identity{};
    return std::strcmp(input_name, name) == 0 ||
           (identify_named(name, identity) && identity.device == input.identity.device &&
            identity.file == input.identity.file);
}

bool start_line(TextInput& input, LineText& line)
{
    if (input.next == input.end && !read_fresh(input))
        return false;
    char* const limit = input.buffer + text_buffer_size;
    char* line_end = find_char(input.next, input.end, '\n');
    // Gather the line in the buffer until its end is in, or the buffer is full.
    while (line_end == nullptr && !input.ended &&
           (input.next > input.buffer || input.end < limit)) {
        const std::ptrdiff_t searched = input.end - input.next;
        make_room(input);
        if (!read_more(input))
            break;
        line_end = find_char(input.next + searched, input.end, '\n');
    }
    if (input.failed)
        return false;

    line.next = input.next;
    line.source = &input;
    line.more = nullptr;
    if (line_end != nullptr) {
        line.end = mark_part_end(line_end);
        input.next = line_end + 1;
    } else {
        line.end = input.next = mark_part_end(input.end);
        input.in_long_line = !input.ended;
        if (input.in_long_line)
            line.more = more_of_line;
    }
    return true;
}

void finish_line(TextInput& input)
{
    while (input.in_long_line)
        read_next_part(input);
}

void close_text_input(TextInput& input) { close(input.fd); }

bool open_text_output(TextOutput& output, const char* name)
{
    output.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | open_flags, 0666);
    output.failed = false;
    output.used = 0;
    return output.fd >= 0;
}

void flush_output(TextOutput& output)
{
    if (!output.failed && !write_all(output.fd, output.buffer, output.used))
        output.failed = true;
    output.used = 0;
}

bool close_text_output(TextOutput& output)
{
    flush_output(output);
    if (close(output.fd) != 0)
        output.failed = true;
    return !output.failed;
}

void set_up_console()
{
    if (isatty(console))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}
