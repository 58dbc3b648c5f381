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

#include "platform.h"

namespace {

// ---- The system calls used, on POSIX and on Windows ----

#if defined(_WIN32)

// Binary mode: the text rules here are this file's own, alike everywhere.
constexpr int open_flags = O_BINARY | O_NOINHERIT;

// Opens a file by its UTF-8 name with the wide call, which takes any name.
int open_file(const char* name, int flags)
{
    flags |= open_flags;
    WideName wide{};
    if (!to_wide_name(name, wide)) {
        errno = ENOENT;
        return -1;
    }
    return _wopen(wide.text, flags, _S_IREAD | _S_IWRITE);
}

bool is_regular_file(int fd)
{
    struct _stat64 status {};
    return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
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
    WideName wide{};
    if (!to_wide_name(name, wide))
        return false;
    const HANDLE handle =
        CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool identified = identify(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identified;
}

#else

constexpr int open_flags = O_CLOEXEC;

int open_file(const char* name, int flags) { return open(name, flags | open_flags, 0666); }

bool is_regular_file(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool cut_file(int fd, std::uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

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

// Reads what comes next into [at, limit) and returns its end: `at` itself
// once the input has ended or a read has failed, which `input` then tells.
char* read_bytes(TextInput& input, char* at, char* limit)
{
    for (;;) {
        const long count = read_some(input.fd, at, static_cast<std::size_t>(limit - at));
        if (count > 0)
            return at + count;
        if (count < 0 && errno == EINTR)
            continue;
        input.ended = true;
        input.failed = count < 0;
        return at;
    }
}

// An editor may start a text file with the UTF-8 byte order mark; it is not
// part of the first line. The bytes at the start of the input, [start, end),
// are read on until there are three or the input ends, so that a mark split
// over several reads is seen too, and the mark is passed over. Returns the
// new end.
char* drop_byte_order_mark(TextInput& input, char* start, char* end, char* limit)
{
    constexpr char mark[] = "\xEF\xBB\xBF";
    constexpr std::size_t mark_length = sizeof mark - 1;
    while (static_cast<std::size_t>(end - start) < mark_length && !input.ended)
        end = read_bytes(input, end, limit);
    const auto length = static_cast<std::size_t>(end - start);
    if (length < mark_length || std::memcmp(start, mark, mark_length) != 0)
        return end;
    std::memmove(start, start + mark_length, length - mark_length);
    return end - mark_length;
}

// Appends text to the buffer after `input.end`; false when none came because
// the input ended, a read failed, or the buffer is full.
bool read_more(TextInput& input)
{
    char* const limit = input.buffer + text_buffer_size;
    while (!input.ended && input.end < limit) {
        char* end = read_bytes(input, input.end, limit);
        if (input.at_start) {
            end = drop_byte_order_mark(input, input.end, end, limit);
            input.at_start = false;
        }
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

// Reads the next part of a line longer than the buffer into the buffer and
// makes it the part in hand; false once the line has ended.
bool next_part_of_line(TextInput& input, LineText& line)
{
    if (!read_fresh(input))
        return make_part(line, input.buffer, input.buffer, true);
    char* part_end = find_char(input.next, input.end, '\n');
    const bool last = part_end != nullptr || input.ended;
    if (part_end != nullptr)
        input.next = part_end + 1;
    else
        part_end = input.next = input.end;
    return make_part(line, input.buffer, part_end, last);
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
// Of the buffer, `written` bytes reached the file. Where the output cannot be
// cut (a pipe, a device), it is left as it is.
void cut_to_whole_lines(const TextOutput& output, std::size_t written)
{
    if (!output.is_regular_file)
        return;
    std::size_t kept = written;
    while (kept > 0 && output.buffer[kept - 1] != '\n')
        --kept;
    cut_file(output.fd, output.whole_lines_size + kept);
}

}  // namespace

bool open_text_input(TextInput& input, const char* name)
{
    input.fd = open_file(name, O_RDONLY);
    if (input.fd < 0)
        return false;
    struct stat status {};
    if (fstat(input.fd, &status) != 0 || S_ISDIR(status.st_mode) ||
        !identify_open(input.fd, input.identity)) {
        close(input.fd);
        return false;
    }
    input.ended = input.failed = false;
    input.at_start = true;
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

    if (line_end != nullptr) {
        make_part(line, input.next, line_end, true);
        input.next = line_end + 1;
    } else {  // the buffer is full, or the input has ended
        attach_source<TextInput, next_part_of_line>(line, input);
        make_part(line, input.next, input.end, input.ended);
        input.next = input.end;
    }
    return true;
}

void close_text_input(TextInput& input) { close(input.fd); }

bool open_text_output(TextOutput& output, const char* name)
{
    output.fd = open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
    output.failed = false;
    output.used = 0;
    output.whole_lines_size = 0;
    output.is_regular_file = output.fd >= 0 && is_regular_file(output.fd);
    return output.fd >= 0;
}

void flush_output(TextOutput& output)
{
    if (!output.failed) {
        const std::size_t written = write_all(output.fd, output.buffer, output.used);
        if (written < output.used) {
            output.failed = true;
            cut_to_whole_lines(output, written);
        } else {
            output.whole_lines_size += written;
        }
    }
    output.used = 0;
}

bool close_text_output(TextOutput& output)
{
    flush_output(output);
    if (close(output.fd) != 0)
        output.failed = true;
    return !output.failed;
}
