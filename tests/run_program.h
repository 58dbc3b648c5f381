// Runs a program in a folder and catches what it writes to standard output,
// on POSIX systems and on Windows, in surroundings a test chooses. Names and
// arguments are UTF-8 on both. A program may also be started, interrupted
// and then waited for.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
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
    file,       // the file `console_file`, as a shell's "> file" or ">> file" opens it
    full_pipe,  // a pipe filled to the brim that nobody reads (POSIX only)
};

// The surroundings the program starts in; the POSIX only ones are marked.
struct Start {
    Console console = Console::captured;
    std::filesystem::path console_file{};
    bool console_appends = false;              // ">>" rather than ">"
    bool standard_descriptors_closed = false;  // 0, 1 and 2 (POSIX only)
    bool errors_discarded = false;             // standard error on /dev/null (POSIX only)
    long long file_size_limit = -1;            // none when negative (POSIX only)
    bool interrupts_ignored = false;         // SIGINT and SIGHUP, as nohup leaves them (POSIX only)
    bool interrupts_blocked = false;         // SIGINT, SIGTERM and SIGHUP in its mask (POSIX only)
    long long address_space_limit = -1;      // bytes; none when negative (POSIX only)
    std::vector<std::string> environment{};  // "NAME=value", added to the test's (POSIX only)
    bool own_console = false;                // a console window of its own (Windows only)
};

struct Outcome {
    std::string console;
    int status;  // on POSIX 128 + the signal for a program ended by one, as a shell shows it
};

// A program started and not yet waited for; its console is read on a thread
// of its own, so that it never waits for the test. One that a failed test
// leaves running is killed.
struct Running {
#if defined(_WIN32)
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE reading = nullptr;
#else
    pid_t pid = -1;
    int reading = -1;
#endif
    std::string console;
    std::thread reader;
    std::string failure;  // why it could not be started

    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();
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

// What failed, with the system's error code, for a test's message.
inline std::string windows_failure(const char* what)
{
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// The handle standard output gets, inheritable, or null for none.
inline HANDLE console_handle(const Start& start, HANDLE writing)
{
    if (start.console == Console::closed)
        return nullptr;
    if (start.console != Console::file)
        return writing;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const DWORD access = start.console_appends ? FILE_APPEND_DATA : GENERIC_WRITE;
    return CreateFileW(start.console_file.wstring().c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       start.console_appends ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Starts the command in `folder` with `console` as its standard output.
inline bool create_process(std::wstring& command, const std::filesystem::path& folder,
                           const Start& start, HANDLE console, PROCESS_INFORMATION& process)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const DWORD flags = start.own_console ? CREATE_NEW_CONSOLE : 0;
    return CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          folder.wstring().c_str(), &startup, &process) != 0;
}

inline void start_program(Running& running, const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder, const Start& start = {})
{
    std::wstring command = quoted(program.wstring());
    for (const std::string& argument : arguments)
        command += L" " + quoted(wide(argument));

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE writing = nullptr;
    if (!CreatePipe(&running.reading, &writing, &inherited, 0)) {
        running.failure = windows_failure("pipe failed");
        return;
    }
    SetHandleInformation(running.reading, HANDLE_FLAG_INHERIT, 0);
    if (start.console != Console::captured) {
        CloseHandle(running.reading);
        running.reading = nullptr;
    }
    const HANDLE console = console_handle(start, writing);
    PROCESS_INFORMATION process{};
    if (console == INVALID_HANDLE_VALUE)
        running.failure = windows_failure("could not open the console file");
    else if (!create_process(command, folder, start, console, process))
        running.failure = windows_failure("could not start the program");
    CloseHandle(writing);
    if (console != writing && console != nullptr && console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    if (!running.failure.empty()) {
        if (running.reading != nullptr)
            CloseHandle(running.reading);
        running.reading = nullptr;
        return;
    }
    CloseHandle(process.hThread);
    running.process = process.hProcess;
    running.id = process.dwProcessId;
    running.reader = std::thread([&running] {
        char buffer[4096];
        DWORD count = 0;
        while (running.reading != nullptr &&
               ReadFile(running.reading, buffer, sizeof buffer, &count, nullptr) && count > 0)
            running.console.append(buffer, count);
    });
}

inline BOOL WINAPI pass_over_interrupt(DWORD) { return TRUE; }

// Ctrl-C, as a user presses it in the program's console window, which it
// must have (Start::own_console). The test, attached to that console for a
// moment, passes over it with a handler: ignoring Ctrl-C instead would be
// inherited by the programs it starts later.
inline bool interrupt_program(const Running& running)
{
    FreeConsole();
    if (!AttachConsole(running.id))
        return false;
    SetConsoleCtrlHandler(pass_over_interrupt, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    FreeConsole();
    return sent;
}

inline Outcome finish_program(Running& running)
{
    if (!running.failure.empty() || !running.reader.joinable())
        return {running.failure, -1};
    running.reader.join();
    if (running.reading != nullptr)
        CloseHandle(running.reading);
    WaitForSingleObject(running.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(running.process, &status);
    CloseHandle(running.process);
    return {running.console, static_cast<int>(status)};
}

#else

// A pipe whose buffer is full: a write to `ends[1]` waits for ever.
inline bool full_pipe(int ends[2])
{
    if (pipe(ends) != 0)
        return false;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    static const char filling[4096] = {};  // no allocation between fork and exec
    while (write(ends[1], filling, sizeof filling) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    return true;
}

// In the child, before exec: the signals as a shell leaves them, then the
// surroundings asked for. `captured` is the pipe the test reads.
inline void set_up_child(const Start& start, int captured)
{
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, SIG_DFL);
    if (start.interrupts_ignored) {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
    }
    sigset_t interrupts;
    sigemptyset(&interrupts);
    if (start.interrupts_blocked)
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&interrupts, signal_number);
    sigprocmask(SIG_SETMASK, &interrupts, nullptr);
    int console = captured;
    int ends[2] = {-1, -1};
    if (start.console == Console::reader_gone && pipe(ends) == 0) {
        close(ends[0]);
        console = ends[1];
    } else if (start.console == Console::full_pipe && full_pipe(ends)) {
        console = ends[1];  // the reading end stays open, unread
    } else if (start.console == Console::full_device) {
        console = open("/dev/full", O_WRONLY);
    } else if (start.console == Console::file) {
        console = open(start.console_file.c_str(),
                       O_WRONLY | O_CREAT | (start.console_appends ? O_APPEND : O_TRUNC), 0666);
    }
    if (start.console == Console::closed) {
        close(STDOUT_FILENO);
    } else {
        dup2(console, STDOUT_FILENO);
        if (console != captured)
            close(console);
    }
    if (start.errors_discarded) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    if (start.standard_descriptors_closed)
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
    if (start.file_size_limit >= 0) {
        const auto limit = static_cast<rlim_t>(start.file_size_limit);
        const rlimit file_size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &file_size);
    }
    if (start.address_space_limit >= 0) {
        const auto limit = static_cast<rlim_t>(start.address_space_limit);
        const rlimit address_space{limit, limit};
        setrlimit(RLIMIT_AS, &address_space);
    }
}

inline void start_program(Running& running, const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder, const Start& start = {})
{
    const std::string path = program.string();
    std::vector<char*> argv;
#if defined(MESHCVT_EMULATOR)  // a program built for another processor
    static std::string emulator = MESHCVT_EMULATOR;
    argv.push_back(emulator.data());
#endif
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The environment is made before fork: the child only calls what is
    // safe after it.
    std::vector<std::string> variables = start.environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int console[2];
    if (pipe(console) != 0) {
        running.failure = "pipe failed";
        return;
    }
    running.pid = fork();
    if (running.pid == 0) {
        set_up_child(start, console[1]);
        close(console[0]);
        close(console[1]);
        if (chdir(folder.c_str()) == 0)
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(console[1]);
    running.reading = console[0];
    running.reader = std::thread([&running] {
        char buffer[4096];
        for (ssize_t count; (count = read(running.reading, buffer, sizeof buffer)) > 0;)
            running.console.append(buffer, static_cast<std::size_t>(count));
    });
}

inline bool interrupt_program(const Running& running, int signal_number = SIGINT)
{
    return kill(running.pid, signal_number) == 0;
}

inline Outcome finish_program(Running& running)
{
    if (!running.failure.empty() || !running.reader.joinable())
        return {running.failure, -1};
    int status = 0;
    waitpid(running.pid, &status, 0);
    running.reader.join();
    close(running.reading);
    return {running.console, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

#endif

inline Running::~Running()
{
    if (!reader.joinable())
        return;
#if defined(_WIN32)
    TerminateProcess(process, 1);
#else
    kill(pid, SIGKILL);
#endif
    finish_program(*this);
}

inline Outcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, const Start& start = {})
{
    Running running;
    start_program(running, program, arguments, folder, start);
    return finish_program(running);
}
