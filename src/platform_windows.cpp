// The library's surroundings on Windows (see platform.h).
#include "platform.h"
#include "windows_names.h"

#include <io.h>
#include <windows.h>

#include <process.h>  // _beginthreadex

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace meshcvt::core {

namespace {

// ---- Identities ----

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_handle(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

bool identify(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!is_handle(handle) || !GetFileInformationByHandle(handle, &information))
        return false;
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

// The final path of an open handle, links resolved; false when the system
// cannot tell.
bool final_path(HANDLE handle, WideName& path)
{
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.text, longest_wide_name + 1, FILE_NAME_NORMALIZED);
    return length > 0 && length <= longest_wide_name;
}

// The path of an open handle on its volume ("\\models\\scene.txt"), put
// after the root of the volume that `name` is on, in its long-path form.
bool path_on_volume(HANDLE handle, const char* name, WideName& path)
{
    struct {
        DWORD length;  // in bytes
        wchar_t text[longest_wide_name + 1];
    } on_volume{};
    WideName root;
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, &on_volume, sizeof on_volume) ||
        !to_wide_name(name, path) ||
        !GetVolumePathNameW(path.text, root.text, longest_wide_name + 1))
        return false;
    std::size_t root_length = std::wcslen(root.text);
    if (root_length > 0 && root.text[root_length - 1] == L'\\')
        root.text[--root_length] = L'\0';  // the path on the volume starts with one
    const std::size_t length = on_volume.length / sizeof(wchar_t);
    if (root_length + length > longest_wide_name)
        return false;
    std::wcsncat(root.text, on_volume.text, length);
    long_path_form(root.text, path);
    return true;
}

// The file ID of an open handle and its volume's serial number, which is 0
// where the system cannot tell it (standard output under Wine, started from
// a Unix shell: there only this call tells which file it is).
bool file_id(HANDLE handle, FILE_ID_INFO& id)
{
    return GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
}

// Whether two open handles may be the same file: by their identities, else
// by their file IDs (on any volume, if the volume of one is not known), else
// by their final paths. When `handle` is a disk file and none of these can
// be told, it may be any file.
bool may_be_same_file(HANDLE handle, HANDLE other)
{
    FileIdentity identity{};
    FileIdentity other_identity{};
    if (identify(handle, identity) && identify(other, other_identity))
        return identity == other_identity;
    FILE_ID_INFO id{};
    FILE_ID_INFO other_id{};
    if (file_id(handle, id) && file_id(other, other_id))
        return std::memcmp(&id.FileId, &other_id.FileId, sizeof id.FileId) == 0 &&
               (id.VolumeSerialNumber == 0 || other_id.VolumeSerialNumber == 0 ||
                id.VolumeSerialNumber == other_id.VolumeSerialNumber);
    WideName path;
    WideName other_path;
    if (final_path(handle, path) && final_path(other, other_path))
        return CompareStringOrdinal(path.text, -1, other_path.text, -1, TRUE) == CSTR_EQUAL;
    return GetFileType(handle) == FILE_TYPE_DISK;
}

// Opens the file a name leads to only to ask which it is: no access, all
// sharing, a folder too. INVALID_HANDLE_VALUE when it cannot, and for a
// named pipe, which opening would connect to and use up.
HANDLE open_to_identify(const char* name)
{
    WideName wide;
    if (!to_wide_name(name, wide) ||
        (is_device_path(wide.text) && _wcsnicmp(wide.text + 4, L"pipe\\", 5) == 0))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// ---- Files ----

int open_failure(int error)
{
    errno = error;
    return -1;
}

// The errno that tells why the file `name` did not open: Windows refuses a
// folder as it refuses a file it may not open.
int errno_for_open(DWORD error, const WideName& name)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED: {
        const DWORD attributes = GetFileAttributesW(name.text);
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return folder ? EISDIR : EACCES;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return ENOENT;
    }
}

// Opens a file by its UTF-8 name with the wide call, which takes any name,
// in binary mode. A file written may be deleted through its descriptor,
// should an interrupt come, where the folder lets it. Whatever opens as
// neither a disk file nor a pipe (a console, a printer, a serial port) is
// refused. errno tells EEXIST when a new file was asked for and something
// has its name.
int open_file(const char* name, DWORD access, DWORD disposition)
{
    WideName wide;
    if (!to_wide_name(name, wide))
        return open_failure(ENOENT);
    const bool writing = access != GENERIC_READ;
    auto open_with = [&](DWORD rights) {
        return CreateFileW(wide.text, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = open_with(writing ? access | DELETE : access);
    const DWORD refusal = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && writing &&
        (refusal == ERROR_ACCESS_DENIED || refusal == ERROR_SHARING_VIOLATION))
        handle = open_with(access);  // not to be deleted: the folder's rule, or the input's handle
    if (handle == INVALID_HANDLE_VALUE)
        return open_failure(errno_for_open(GetLastError(), wide));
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

unsigned __stdcall run_thread(void* thread)
{
    Thread& self = *static_cast<Thread*>(thread);
    self.run(self.context);
    return 0;
}

}  // namespace

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---- Memory and threads ----

void* allocate_memory(std::size_t size) { return _aligned_malloc(size, 64); }

void free_memory(void* memory) { _aligned_free(memory); }

bool start_thread(Thread& thread, void (*run)(void* context), void* context)
{
    thread.run = run;
    thread.context = context;
    thread.handle = _beginthreadex(nullptr, 0, run_thread, &thread, 0, nullptr);
    return thread.handle != 0;
}

void join_thread(Thread& thread)
{
    const auto handle = reinterpret_cast<HANDLE>(thread.handle);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

// ---- Files ----

int open_for_reading(const char* name)
{
    const int fd = open_file(name, GENERIC_READ, OPEN_EXISTING);
    struct _stat64 status {};
    if (fd >= 0 && (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR)) {
        _close(fd);
        return open_failure(EISDIR);
    }
    return fd;
}

FileCreation create_file(const char* name, int& fd)
{
    fd = open_file(name, GENERIC_WRITE, CREATE_NEW);
    if (fd >= 0)
        return FileCreation::created;
    return errno == EEXIST ? FileCreation::exists : FileCreation::failed;
}

int open_existing_file(const char* name) { return open_file(name, GENERIC_WRITE, OPEN_EXISTING); }

bool names_existing_file(const char* name)
{
    const HANDLE handle = open_to_identify(name);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool file = is_handle(handle) && GetFileInformationByHandle(handle, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (is_handle(handle))
        CloseHandle(handle);
    return file;
}

// The file's own name, from its path, links resolved: its final path, or
// else (under Wine beyond MAX_PATH) its path on its volume, after the root of
// the volume its name is on. True only when that path leads to the file open
// as `fd`: a name swapped since tells nothing of it.
bool opened_file_name(int fd, const char* name, char* file_name, std::size_t size)
{
    const HANDLE handle = handle_of(fd);
    WideName path;
    if (!final_path(handle, path) && !path_on_volume(handle, name, path))
        return false;
    FileIdentity opened{};
    FileIdentity found{};
    const HANDLE check =
        CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool same = identify(handle, opened) && identify(check, found) && opened == found;
    if (is_handle(check))
        CloseHandle(check);
    if (!same)
        return false;
    const wchar_t* last = path.text;
    for (const wchar_t* at = path.text; *at != L'\0'; ++at)
        if (*at == L'\\' || *at == L'/')
            last = at + 1;
    return WideCharToMultiByte(CP_UTF8, 0, last, -1, file_name, static_cast<int>(size), nullptr,
                               nullptr) > 0;
}

long read_file(int fd, char* buffer, std::size_t size)
{
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

long write_file(int fd, const char* data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

void remove_opened_file(int fd, const char* name)
{
    FileToRemove file{};
    if (find_file_to_remove(fd, name, file))
        empty_and_remove(file);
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

bool identify_open(int fd, FileIdentity& identity) { return identify(handle_of(fd), identity); }

bool identify_named(const char* name, FileIdentity& identity)
{
    const HANDLE handle = open_to_identify(name);
    const bool identified = identify(handle, identity);
    if (is_handle(handle))
        CloseHandle(handle);
    return identified;
}

bool may_be_same_file(int fd, int other)
{
    const HANDLE handle = handle_of(fd);
    return is_handle(handle) && may_be_same_file(handle, handle_of(other));
}

bool may_be_same_file(int fd, const char* name)
{
    const HANDLE handle = handle_of(fd);
    if (!is_handle(handle))
        return false;
    const HANDLE file = open_to_identify(name);
    if (!is_handle(file))
        return false;
    const bool same = may_be_same_file(handle, file);
    CloseHandle(file);
    return same;
}

// ---- Files removed later ----

bool find_file_to_remove(int fd, const char*, FileToRemove& file)
{
    file = {-1, -1, ""};
    const HANDLE handle = handle_of(fd);
    if (!is_handle(handle) || GetFileType(handle) != FILE_TYPE_DISK)
        return false;  // a pipe is left alone
    file.fd = fd;      // the handle knows its file, whatever its names
    return true;
}

// Empties the file and marks it to be deleted when its last handle closes,
// which ending the process does.
void empty_and_remove(const FileToRemove& file)
{
    const HANDLE handle = handle_of(file.fd);
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN))
        SetEndOfFile(handle);
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

void release_file_to_remove(FileToRemove& file) { file = {-1, -1, ""}; }

}  // namespace meshcvt::core
