// The process's surroundings on POSIX systems (see platform.h).
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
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

namespace meshcvt {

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

bool is_folder(const char* name)
{
    struct stat status {};
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

#if defined(PATH_MAX)
constexpr std::size_t path_size = PATH_MAX;
#else
constexpr std::size_t path_size = 4096;
#endif

// The guarded output: its descriptor, or -1, and the name it was found
// under, links resolved. Set by the main thread, read by a signal handler
// on any thread, so the descriptor is published after the name. One file
// for the process, as signals are the process's.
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

// ---- Files ----

int open_for_reading(const char* name)
{
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

FileOpening open_for_writing(const char* name, bool only_new, int& fd)
{
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (only_new ? O_EXCL : O_TRUNC), 0666);
    if (fd >= 0)
        return FileOpening::opened;
    return errno == EEXIST && !is_folder(name) ? FileOpening::already_exists : FileOpening::failed;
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
    for (;;) {
        const long count = write(fd, data, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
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

// ---- Standard output ----

void write_standard_output(const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stdout);
}

bool is_standard_output(int fd)
{
    FileIdentity console{};
    FileIdentity file{};
    return identify_open(STDOUT_FILENO, console) && identify_open(fd, file) && console == file;
}

// ---- Interrupts ----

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

}  // namespace meshcvt
