// The process's surroundings on Windows (see platform.h).
#include "platform.h"

#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace meshcvt {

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

// The UTF-16 form of a UTF-8 file name for the wide file calls, in its
// long-path form ("\\?\C:\...") when longer than MAX_PATH allows. False
// when `name` is not UTF-8, or when it leads to a device (con, nul, aux, com1,
// lpt1 ..., with any extension, in any folder) rather than to a file.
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

int open_failure(int error)
{
    errno = error;
    return -1;
}

// Opens a file by its UTF-8 name with the wide call, which takes any name,
// in binary mode. A file written may be deleted through its descriptor,
// should an interrupt come. Whatever opens as neither a disk file nor a pipe
// (a console, a printer, a serial port) is refused; errno tells EEXIST when
// a new file was asked for and one exists.
int open_file(const char* name, bool writing, bool only_new)
{
    std::wstring wide;
    if (!to_wide_name(name, wide))
        return open_failure(ENOENT);
    const DWORD disposition = !writing ? OPEN_EXISTING : only_new ? CREATE_NEW : CREATE_ALWAYS;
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

bool is_folder(const char* name)
{
    std::wstring wide;
    if (!to_wide_name(name, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

std::size_t opened_name_length(const char* name)
{
    std::size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        --length;
    return length;
}

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---- Files ----

int open_for_reading(const char* name)
{
    const int fd = open_file(name, false, false);
    struct _stat64 status {};
    if (fd >= 0 && (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR)) {
        _close(fd);
        return -1;
    }
    return fd;
}

FileOpening open_for_writing(const char* name, bool only_new, int& fd)
{
    fd = open_file(name, true, only_new);
    if (fd >= 0)
        return FileOpening::opened;
    return errno == EEXIST && !is_folder(name) ? FileOpening::already_exists : FileOpening::failed;
}

long read_file(int fd, char* buffer, std::size_t size)
{
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

long write_file(int fd, const char* data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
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

bool close_file(int fd) { return _close(fd) == 0; }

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

// ---- Standard output ----

void write_standard_output(const char* text, std::size_t length)
{
    if (wide_console != nullptr) {
        write_wide_console(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
}

bool is_standard_output(int fd)
{
    FileIdentity console{};
    FileIdentity file{};
    return identify(GetStdHandle(STD_OUTPUT_HANDLE), console) && identify_open(fd, file) &&
           console == file;
}

// ---- Interrupts ----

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

}  // namespace meshcvt
