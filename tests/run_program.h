// Runs a program in a folder and catches what it writes to standard output,
// on POSIX systems and on Windows, in surroundings a test chooses. Names and
// arguments are UTF-8 on both.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

// A path from UTF-8 text, and back, alike on every system.
inline std::filesystem::path utf8_path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// What standard output is when the program starts.
enum class Console {
    captured,     // a pipe the test reads
    reader_gone,  // a pipe whose reading end is closed
    full_device,  // /dev/full (POSIX only)
    closed,
};

// The surroundings the program starts in; the last two are POSIX only.
struct Start {
    Console console = Console::captured;
    bool standard_descriptors_closed = false;  // 0, 1 and 2
    long long file_size_limit = -1;            // none when negative
};

struct Outcome {
    std::string console;
    int status;
};

#if defined(_WIN32)

inline std::wstring wide(const std::string& text)
{
    std::wstring result(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           result.data(), static_cast<int>(result.size()));
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// An argument quoted for the command line as the C runtime splits it:
// backslashes double only before a quote.
inline std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, const Start& start = {})
{
    std::wstring command = quoted(program.wstring());
    for (const std::string& argument : arguments)
        command += L" " + quoted(wide(argument));

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherited, 0))
        return {"pipe failed", -1};
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    if (start.console == Console::reader_gone) {
        CloseHandle(reading);
        reading = nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = start.console == Console::closed ? nullptr : writing;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.wstring().c_str(), &startup, &process) != 0;
    CloseHandle(writing);
    Outcome outcome{"", -1};
    if (!started) {
        if (reading != nullptr)
            CloseHandle(reading);
        return {"could not start the program", -1};
    }
    char buffer[4096];
    DWORD count = 0;
    while (reading != nullptr && ReadFile(reading, buffer, sizeof buffer, &count, nullptr) &&
           count > 0)
        outcome.console.append(buffer, count);
    if (reading != nullptr)
        CloseHandle(reading);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    outcome.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

#else

// In the child, before exec: the signals as a shell leaves them, then the
// surroundings asked for. `captured` is the pipe the test reads.
inline void set_up_child(const Start& start, int captured)
{
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    int console = captured;
    int gone[2] = {-1, -1};
    if (start.console == Console::reader_gone && pipe(gone) == 0) {
        close(gone[0]);
        console = gone[1];
    } else if (start.console == Console::full_device) {
        console = open("/dev/full", O_WRONLY);
    }
    if (start.console == Console::closed) {
        close(STDOUT_FILENO);
    } else {
        dup2(console, STDOUT_FILENO);
        if (console != captured)
            close(console);
    }
    if (start.standard_descriptors_closed)
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
    if (start.file_size_limit >= 0) {
        const auto limit = static_cast<rlim_t>(start.file_size_limit);
        const rlimit file_size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &file_size);
    }
}

inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, const Start& start = {})
{
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int console[2];
    if (pipe(console) != 0)
        return {"pipe failed", -1};
    const pid_t child = fork();
    if (child == 0) {
        set_up_child(start, console[1]);
        close(console[0]);
        close(console[1]);
        if (chdir(folder.c_str()) == 0)
            execv(argv[0], argv.data());
        _exit(127);
    }
    close(console[1]);
    Outcome outcome{"", -1};
    char buffer[4096];
    for (ssize_t count; (count = read(console[0], buffer, sizeof buffer)) > 0;)
        outcome.console.append(buffer, static_cast<std::size_t>(count));
    close(console[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

#endif
