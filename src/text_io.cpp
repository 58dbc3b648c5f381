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

// Reads the next part of a long line into the buffer and makes it the part
// in hand; false once the line has ended. The text after the line's end is
// kept for the lines that follow.
bool next_part_of_long_line(LongLine& long_line, LineText& line)
{
    char* end = read_text(*long_line.input, long_line.buffer, long_line.limit);
    end = drop_carriage_returns(long_line.buffer, end);
    char* const line_feed = find_char(long_line.buffer, end, '\n');
    long_line.rest = line_feed != nullptr ? line_feed + 1 : end;
    long_line.rest_end = end;
    if (line_feed != nullptr)
        return make_part(line, long_line.buffer, line_feed, true);
    return make_part(line, long_line.buffer, end, long_line.input->ended);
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
    if (fstat(input.fd, &status) != 0 || S_ISDIR(status.st_mode) ||
        !identify_open(input.fd, input.identity)) {
        close(input.fd);
        return false;
    }
    input.ended = input.failed = false;
    input.at_start = true;
    return true;
}

bool is_same_file(const TextInput& input, const char* input_name, const char* name)
{
    FileIdentity identity{};
    return std::strcmp(input_name, name) == 0 ||
           (identify_named(name, identity) && identity.device == input.identity.device &&
            identity.file == input.identity.file);
}

char* read_text(TextInput& input, char* at, char* limit)
{
    while (!input.ended && at < limit) {
        char* const start = at;
        at = read_bytes(input, at, limit);
        if (input.at_start) {
            at = drop_byte_order_mark(input, start, at, limit);
            input.at_start = false;
        }
        if (char* stop = find_char(start, at, ctrl_z)) {
            at = stop;
            input.ended = true;
        }
    }
    return at;
}

void start_long_line(LongLine& long_line, LineText& line, TextInput& input, char* buffer, char* end,
                     char* limit)
{
    long_line = {&input, buffer, limit, nullptr, nullptr};
    end = drop_carriage_returns(buffer, end);
    long_line.rest = long_line.rest_end = end;
    attach_source<LongLine, next_part_of_long_line>(line, long_line);
    make_part(line, buffer, end, input.ended);
}

void close_text_input(TextInput& input) { close(input.fd); }

bool open_text_output(TextOutput& output, const char* name)
{
    output.fd = open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
    output.failed = false;
    output.whole_lines_size = 0;
    output.is_regular_file = output.fd >= 0 && is_regular_file(output.fd);
    return output.fd >= 0;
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
