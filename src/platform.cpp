#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <vector>
#else
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

namespace {

// Raised once standard output is found to be a file of the run.
bool console_kept_out = false;

}  // namespace

// ======== Windows ========
#if defined(_WIN32)

namespace {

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

bool identify(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        !GetFileInformationByHandle(handle, &information))
        return false;
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

// The guarded output, changed and used only inside guard_lock(), which an
// interrupt takes and never gives back: the program ends inside it.
HANDLE guarded_file = INVALID_HANDLE_VALUE;

struct GuardLock {
    CRITICAL_SECTION section;
    GuardLock() { InitializeCriticalSection(&section); }
};

CRITICAL_SECTION* guard_lock()
{
    static GuardLock lock;
    return &lock.section;
}

// Runs on a thread of its own. Marks the guarded file to be deleted when it
// is closed, which ending the process does, and ends the program as Windows
// ends it on Ctrl-C, without running any more of it.
BOOL WINAPI end_by_interrupt(DWORD)
{
    EnterCriticalSection(guard_lock());
    if (guarded_file != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(guarded_file, FileDispositionInfo, &disposition,
                                   sizeof disposition);
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

bool is_device_path(const std::wstring& name)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return name.size() >= 4 && separator(name[0]) && separator(name[1]) && name[2] == L'.' &&
           separator(name[3]);
}

// The absolute form of a name, as the file calls resolve it: a device name
// such as "aux.raw" comes back as "\\.\aux".
bool full_path(const std::wstring& name, std::wstring& full)
{
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    full.assign(size, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return false;
    full.resize(length);
    return true;
}

// Names from this length on may not fit the plain file calls.
constexpr std::size_t long_name_length = 248;

std::wstring long_path_form(const std::wstring& full)
{
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)  // \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

bool prepare_process()
{
    find_wide_console();
    SetConsoleCtrlHandler(end_by_interrupt, TRUE);
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);  // each running count shows at once
    return true;
}

Arguments utf8_arguments(int argc, char* argv[])
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return {argc, argv};
    // Held for the whole run; made once, before any file is opened.
    static std::vector<std::string> texts;
    static std::vector<const char*> values;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string& text = texts.emplace_back(static_cast<std::size_t>(std::max(size, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(std::strlen(text.c_str()));
    }
    LocalFree(wide);
    for (const std::string& text : texts)
        values.push_back(text.c_str());
    return {count, values.data()};
}

bool is_name_length_allowed(const std::string& name)
{
    constexpr std::size_t longest = 32767;
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        units += byte >= 0xf0 ? 2 : is_continuation_byte(c) ? 0 : 1;  // 4 bytes: a surrogate pair
    }
    return units <= longest;
}

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

bool identify_open(int fd, FileIdentity& identity)
{
    return identify(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

// Opens the named file only to ask which it is: no access, all sharing.
bool identify_named(const char* name, FileIdentity& identity)
{
    std::wstring wide;
    if (!to_wide_name(name, wide))
        return false;
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool identified = identify(handle, identity);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identified;
}

void console_write(const char* text, std::size_t length)
{
    if (console_kept_out)
        return;
    if (wide_console != nullptr) {
        write_wide_console(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
}

void keep_console_out_of(int fd)
{
    FileIdentity console{};
    FileIdentity file{};
    if (identify(GetStdHandle(STD_OUTPUT_HANDLE), console) && identify_open(fd, file) &&
        console == file)
        console_kept_out = true;
}

void hold_interrupts() { EnterCriticalSection(guard_lock()); }

void allow_interrupts() { LeaveCriticalSection(guard_lock()); }

void remove_on_interrupt(int fd, const char*)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return;  // a pipe is left alone
    EnterCriticalSection(guard_lock());
    guarded_file = handle;
    LeaveCriticalSection(guard_lock());
}

void keep_on_interrupt()
{
    EnterCriticalSection(guard_lock());
    guarded_file = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(guard_lock());
}

bool to_wide_name(const char* name, std::wstring& wide)
{
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (units <= 0)
        return false;
    wide.assign(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), units);
    wide.resize(static_cast<std::size_t>(units - 1));
    std::wstring full;
    if (!full_path(wide, full) || (is_device_path(full) && !is_device_path(wide)))
        return false;
    if (wide.size() >= long_name_length || full.size() >= long_name_length)
        wide = long_path_form(full);
    return true;
}

// ======== POSIX ========
#else

namespace {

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

FileIdentity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

#if defined(PATH_MAX)
constexpr std::size_t path_size = PATH_MAX;
#else
constexpr std::size_t path_size = 4096;
#endif

// The guarded output: its descriptor, or -1, and the name it was found
// under, links resolved. Set by the main thread, read by a signal handler
// on any thread, so the descriptor is published after the name.
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");
std::atomic<int> guarded_fd{-1};
char guarded_name[path_size];

sigset_t interrupt_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal_number);
    return signals;
}

// The mask before hold_interrupts, which allow_interrupts puts back.
sigset_t mask_before_hold;

// Removes the guarded file if its name still leads to it, then ends the
// program by the signal: its default action, put back on entry, follows
// once the handler returns (the signal is blocked until then). Only calls
// that are safe in a signal handler.
extern "C" void end_by_interrupt(int signal_number)
{
    const int fd = guarded_fd.load(std::memory_order_acquire);
    struct stat open_file {};
    struct stat named_file {};
    if (fd >= 0 && fstat(fd, &open_file) == 0 && lstat(guarded_name, &named_file) == 0 &&
        open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino)
        unlink(guarded_name);
    raise(signal_number);
}

// A signal the program was started with ignored stays ignored.
void catch_interrupt(int signal_number)
{
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = end_by_interrupt;
    action.sa_mask = interrupt_signals();
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);  // unsigned on some systems
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool prepare_process()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (!fill_descriptor(fd))
            return false;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        catch_interrupt(signal_number);
    if (isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IONBF, 0);  // each running count shows at once
    return true;
}

Arguments utf8_arguments(int argc, char* argv[]) { return {argc, argv}; }

bool is_name_length_allowed(const std::string& name) { return name.size() < path_size; }

unsigned processor_count()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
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

void console_write(const char* text, std::size_t length)
{
    if (!console_kept_out)
        std::fwrite(text, 1, length, stdout);
}

void keep_console_out_of(int fd)
{
    FileIdentity console{};
    FileIdentity file{};
    if (identify_open(STDOUT_FILENO, console) && identify_open(fd, file) && console == file)
        console_kept_out = true;
}

void hold_interrupts()
{
    const sigset_t signals = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &signals, &mask_before_hold);
}

void allow_interrupts() { pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr); }

void remove_on_interrupt(int fd, const char* name)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return;  // a FIFO or a device is left alone
    // Through a link, the file written is the one it leads to.
    if (realpath(name, guarded_name) == nullptr) {
        if (std::strlen(name) >= sizeof guarded_name)
            return;
        std::strcpy(guarded_name, name);
    }
    guarded_fd.store(fd, std::memory_order_release);
}

void keep_on_interrupt() { guarded_fd.store(-1, std::memory_order_release); }

#endif

// ======== Both ========

void console_write(const char* text) { console_write(text, std::strlen(text)); }

void console_report(const char* message, const char* name)
{
    console_write(message);
    console_write(" '");
    console_write(name);
    console_write("'\n");
}
