// The library's surroundings on POSIX systems (see platform.h).
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace meshcvt::core {

#if defined(PATH_MAX)
static_assert(name_size == PATH_MAX, "a name is as long as the system takes it");
#endif

namespace {

FileIdentity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Opens the folder `path` leads to, from `from` (AT_FDCWD or a folder's
// descriptor), only to look up names in it; -1 when it cannot.
int open_folder(int from, const char* path)
{
#if defined(O_PATH)
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no right to read it
#else
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    return openat(from, path, flags);
}

// Where the file that `name` leads to is: the folder its own name is in,
// opened (a descriptor the caller closes), and that name. The symbolic
// links at the end of the name are followed one at a time, each from its
// own folder, so that no path need be written whole, however long. True
// only when the entry found is the file open as `fd`: a name swapped since
// that file was opened tells nothing of it.
bool find_opened_file(int fd, const char* name, int& folder, char* file_name, std::size_t size)
{
    char path[name_size];
    if (std::strlen(name) >= sizeof path)
        return false;
    std::strcpy(path, name);
    folder = open_folder(AT_FDCWD, ".");
    constexpr int most_links = 40;  // as many as the system follows in one name
    for (int links = 0; folder >= 0 && links <= most_links; ++links) {
        char* last = std::strrchr(path, '/');
        if (last != nullptr) {  // the folder part, "/" for a name just under the root
            *last = '\0';
            const int inner = open_folder(folder, last == path ? "/" : path);
            close(folder);
            folder = inner;
        }
        const char* own = last != nullptr ? last + 1 : path;
        struct stat entry {};
        if (folder < 0 || *own == '\0' || fstatat(folder, own, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (!S_ISLNK(entry.st_mode)) {
            struct stat opened {};
            if (fstat(fd, &opened) != 0 || opened.st_dev != entry.st_dev ||
                opened.st_ino != entry.st_ino || std::strlen(own) >= size)
                break;
            std::strcpy(file_name, own);
            return true;
        }
        char target[name_size];
        const ssize_t length = readlinkat(folder, own, target, sizeof target - 1);
        if (length <= 0)
            break;
        target[length] = '\0';
        // An absolute target is found from the root, whatever the folder.
        std::strcpy(path, target);
    }
    if (folder >= 0)
        close(folder);
    folder = -1;
    return false;
}

sigset_t write_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    return signals;
}

// Takes back one of each of `signals`, blocked, that is pending: the one a
// write raised, which went to this thread, and is taken before any sent to
// the whole process, which is left for the thread it was meant for.
void take_pending(const sigset_t& signals)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return;
    const timespec no_wait{0, 0};
    for (const int signal_number : {SIGPIPE, SIGXFSZ}) {
        if (sigismember(&signals, signal_number) != 1 || sigismember(&pending, signal_number) != 1)
            continue;
        sigset_t this_signal;
        sigemptyset(&this_signal);
        sigaddset(&this_signal, signal_number);
        sigtimedwait(&this_signal, nullptr, &no_wait);
    }
}

// Whether `mask` blocks either of `signals`.
bool blocks_any(const sigset_t& mask, const sigset_t& signals)
{
    for (const int signal_number : {SIGPIPE, SIGXFSZ})
        if (sigismember(&signals, signal_number) == 1 && sigismember(&mask, signal_number) == 1)
            return true;
    return false;
}

// C linkage, as pthread_create takes it, and internal: the library's
// objects define no global name but their interface's.
extern "C" {
static void* run_thread(void* thread)
{
    Thread& self = *static_cast<Thread*>(thread);
    self.run(self.context);
    return nullptr;
}
}

}  // namespace

bool is_name_length_allowed(const char* name) { return std::strlen(name) < name_size; }

std::size_t opened_name_length(const char* name) { return std::strlen(name); }

unsigned processor_count()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// ---- Memory and threads ----

void* allocate_memory(std::size_t size)
{
    void* memory = nullptr;
    return posix_memalign(&memory, 64, size) == 0 ? memory : nullptr;
}

void free_memory(void* memory) { std::free(memory); }

sigset_t interrupt_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : interrupt_signal_numbers)
        sigaddset(&signals, signal_number);
    return signals;
}

bool start_thread(Thread& thread, void (*run)(void* context), void* context)
{
    static_assert(sizeof(pthread_t) <= sizeof thread.handle, "a thread fits its handle");
    thread.run = run;
    thread.context = context;
    const sigset_t interrupts = interrupt_signals();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &interrupts, &mask);  // the new thread starts with this mask
    pthread_t started{};
    const bool ok = pthread_create(&started, nullptr, run_thread, &thread) == 0;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    std::memcpy(&thread.handle, &started, sizeof started);
    return ok;
}

void join_thread(Thread& thread)
{
    pthread_t started{};
    std::memcpy(&started, &thread.handle, sizeof started);
    pthread_join(started, nullptr);
}

// ---- Files ----

int open_for_reading(const char* name)
{
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (fd >= 0 && (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

FileCreation create_file(const char* name, int& fd)
{
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0)
        return FileCreation::created;
    return errno == EEXIST ? FileCreation::exists : FileCreation::failed;
}

int open_existing_file(const char* name)
{
    // Without O_CREAT a link that leads nowhere is no file, and without
    // O_TRUNC the text stays until the file has been checked.
    return open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

bool names_existing_file(const char* name)
{
    struct stat status {};
    return stat(name, &status) == 0 && !S_ISDIR(status.st_mode);
}

bool opened_file_name(int fd, const char* name, char* file_name, std::size_t size)
{
    int folder = -1;
    if (!find_opened_file(fd, name, folder, file_name, size))
        return false;
    close(folder);
    return true;
}

long read_file(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const long count = read(fd, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

long write_file(int fd, const char* data, std::size_t size)
{
    // Both signals go to the thread that writes: blocked there, a write
    // leaves them pending, and the one it raised is taken back. A write
    // that the reader's leaving cuts short raises SIGPIPE too, though it
    // returns the bytes it wrote. Only a short or failed write raises
    // them, and only a signal this thread blocked before can have been
    // pending for it before, so a whole write costs no system calls beyond
    // the two that block and restore them.
    sigset_t signals = write_signals();
    sigset_t mask_before;
    sigset_t pending_before;
    pthread_sigmask(SIG_BLOCK, &signals, &mask_before);
    sigemptyset(&pending_before);
    if (blocks_any(mask_before, signals))
        sigpending(&pending_before);
    long count = 0;
    do
        count = write(fd, data, size);
    while (count < 0 && errno == EINTR);
    const int error = errno;
    if (count < 0 || static_cast<std::size_t>(count) < size) {
        for (const int signal_number : {SIGPIPE, SIGXFSZ})
            if (sigismember(&pending_before, signal_number) == 1)
                sigdelset(&signals, signal_number);  // not this write's
        take_pending(signals);
    }
    errno = error;
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    return count;
}

bool is_regular_file(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool cut_file(int fd, std::uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool close_file(int fd) { return close(fd) == 0; }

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

void remove_opened_file(int fd, const char* name)
{
    FileToRemove file{};
    if (!find_file_to_remove(fd, name, file))
        return;
    empty_and_remove(file);
    release_file_to_remove(file);
}

bool may_be_same_file(int fd, int other)
{
    FileIdentity first{};
    FileIdentity second{};
    return identify_open(fd, first) && identify_open(other, second) && first == second;
}

bool may_be_same_file(int fd, const char* name)
{
    FileIdentity open_file{};
    FileIdentity named_file{};
    return identify_open(fd, open_file) && identify_named(name, named_file) &&
           open_file == named_file;
}

// ---- Files removed later ----

bool find_file_to_remove(int fd, const char* name, FileToRemove& file)
{
    file = {-1, -1, ""};
    if (!is_regular_file(fd))
        return false;  // a FIFO or a device is left alone
    // Through a link, the file written is the one it leads to.
    file.fd = fd;
    if (!find_opened_file(fd, name, file.folder, file.own_name, sizeof file.own_name))
        file.folder = -1;
    return true;
}

void empty_and_remove(const FileToRemove& file)
{
    // Only calls that are safe in a signal handler.
    struct stat open_file {};
    struct stat named_file {};
    [[maybe_unused]] const int emptied = ftruncate(file.fd, 0);  // removed or not
    if (file.folder >= 0 && fstat(file.fd, &open_file) == 0 &&
        fstatat(file.folder, file.own_name, &named_file, AT_SYMLINK_NOFOLLOW) == 0 &&
        open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino)
        unlinkat(file.folder, file.own_name, 0);
}

void release_file_to_remove(FileToRemove& file)
{
    if (file.folder >= 0)
        close(file.folder);
    file = {-1, -1, ""};
}

}  // namespace meshcvt::core
