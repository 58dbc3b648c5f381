// The program's process on POSIX systems (see process.h).
#include "process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform.h"

namespace meshcvt::program {

using core::interrupt_signals;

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

// The guarded output, found ahead, and whether it is guarded. Set by the
// main thread with interrupts held, read by the signal handler, which runs
// on the main thread too (the library's threads start with interrupts
// blocked); `guarding` is published after the rest. One file for the
// process, as signals are the process's.
static_assert(std::atomic<bool>::is_always_lock_free, "read inside a signal handler");
std::atomic<bool> guarding{false};
core::FileToRemove guarded{-1, -1, ""};

// The mask before hold_interrupts, which allow_interrupts puts back.
sigset_t mask_before_hold;

// Empties and removes the guarded file, then ends the program by the signal
// at once, by its default action, put back on entry. C linkage, as
// sigaction takes it, and internal to this file.
extern "C" {
static void end_by_interrupt(int signal_number)
{
    if (guarding.load(std::memory_order_acquire))
        core::empty_and_remove(guarded);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &this_signal, nullptr);  // delivered here, and ends the program
}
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
    for (const int signal_number : core::interrupt_signal_numbers)
        catch_interrupt(signal_number);
    return true;
}

bool utf8_arguments(int argc, char* argv[], Arguments& arguments)
{
    arguments = {argc, argv};
    return true;
}

// ---- Standard output ----

void write_standard_output(const char* text, std::size_t length)
{
    while (length > 0) {
        const long count = core::write_file(STDOUT_FILENO, text, length);
        if (count <= 0)
            return;
        text += count;
        length -= static_cast<std::size_t>(count);
    }
}

bool is_standard_output_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool may_be_standard_output(int fd) { return core::may_be_same_file(STDOUT_FILENO, fd); }

bool may_be_standard_output(const char* name)
{
    return core::may_be_same_file(STDOUT_FILENO, name);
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
    keep_on_interrupt();
    if (core::find_file_to_remove(fd, name, guarded))
        guarding.store(true, std::memory_order_release);
}

void keep_on_interrupt()
{
    guarding.store(false, std::memory_order_release);
    core::release_file_to_remove(guarded);
}

core::WriteFence interrupt_fence() { return {nullptr, nullptr}; }

}  // namespace meshcvt::program
