#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <string>
#include <vector>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Standard output is unbuffered while it is a terminal, so that each running
// count shows at once, and fully buffered otherwise.
void set_up_console()
{
#if defined(_WIN32)
    if (_isatty(_fileno(stdout)))
#else
    if (isatty(STDOUT_FILENO))
#endif
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}

#if defined(_WIN32)

// Set while standard output is a console window: text for it is written in
// UTF-16, which shows every character whatever the console's code page.
HANDLE wide_console = nullptr;

void find_wide_console()
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode))
        wide_console = handle;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Writes UTF-8 text to the console window in pieces that end on a character
// boundary, each "\n" as "\r\n", as a text-mode stream writes it.
void write_wide_console(const char* text, std::size_t length)
{
    constexpr std::size_t piece_size = 256;
    while (length > 0) {
        std::size_t taken = std::min(length, piece_size);
        while (taken < length && taken < piece_size + 3 && is_continuation_byte(text[taken]))
            ++taken;
        char expanded[2 * (piece_size + 3)];
        int used = 0;
        for (std::size_t i = 0; i < taken; ++i) {
            if (text[i] == '\n')
                expanded[used++] = '\r';
            expanded[used++] = text[i];
        }
        wchar_t wide[2 * (piece_size + 3)];
        const int units = MultiByteToWideChar(CP_UTF8, 0, expanded, used, wide, used);
        DWORD written = 0;
        WriteConsoleW(wide_console, wide, static_cast<DWORD>(units), &written, nullptr);
        text += taken;
        length -= taken;
    }
}

#else

// Gives a closed standard descriptor /dev/null; open takes the lowest free
// descriptor, which is `fd` once those below it are open.
bool fill_descriptor(int fd)
{
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return true;
    const int null = open("/dev/null", O_RDWR);
    if (null == fd)
        return true;
    if (null >= 0)
        close(null);
    return false;
}

#endif

}  // namespace

bool prepare_process()
{
#if defined(_WIN32)
    find_wide_console();
#else
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (!fill_descriptor(fd))
            return false;
#endif
    set_up_console();
    return true;
}

Arguments utf8_arguments(int argc, char* argv[])
{
#if defined(_WIN32)
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        // Held for the whole run; made once, before any file is opened.
        static std::vector<std::string> texts;
        static std::vector<const char*> values;
        for (int i = 0; i < count; ++i) {
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string& text =
                texts.emplace_back(static_cast<std::size_t>(std::max(size, 1)), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            text.resize(std::strlen(text.c_str()));
        }
        LocalFree(wide);
        for (const std::string& text : texts)
            values.push_back(text.c_str());
        return {count, values.data()};
    }
#endif
    return {argc, argv};
}

unsigned processor_count()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void console_write(const char* text, std::size_t length)
{
#if defined(_WIN32)
    if (wide_console != nullptr) {
        write_wide_console(text, length);
        return;
    }
#endif
    std::fwrite(text, 1, length, stdout);
}

void console_write(const char* text) { console_write(text, std::strlen(text)); }

void console_report(const char* message, const char* name)
{
    console_write(message);
    console_write(" '");
    console_write(name);
    console_write("'\n");
}

#if defined(_WIN32)
bool to_wide_name(const char* name, WideName& wide)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.text,
                               static_cast<int>(std::size(wide.text))) > 0;
}
#endif
