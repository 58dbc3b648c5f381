// The program's process on Windows (see process.h).
#include "process.h"

#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform.h"

namespace meshcvt::program {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// ---- Standard output ----

constexpr int standard_output_fd = 1;

HANDLE standard_output() { return reinterpret_cast<HANDLE>(_get_osfhandle(standard_output_fd)); }

bool is_handle(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// Set while standard output is a console window: text for it is written in
// UTF-16, which shows every character whatever the console's code page.
HANDLE wide_console = nullptr;

void find_wide_console()
{
    const HANDLE handle = standard_output();
    DWORD mode = 0;
    if (is_handle(handle) && GetConsoleMode(handle, &mode))
        wide_console = handle;
}

// Writes UTF-8 text to the console window in UTF-16, in pieces that end on
// a character boundary, each "\n" as "\r\n", as a text-mode stream writes
// it.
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

// ---- Interrupts ----

// The guarded output, changed only inside guard_lock(), which an interrupt
// takes and never gives back: the program ends inside it. While a file is
// guarded, the output's writes are made inside the lock too (see
// interrupt_fence), so that none lands after the interrupt has emptied the
// file; an output that is not, a pipe, is written outside it, so that an
// interrupt never waits for a reader.
std::atomic<bool> guarding{false};
core::FileToRemove guarded{-1, -1, ""};

struct GuardLock {
    CRITICAL_SECTION section;
    GuardLock() { InitializeCriticalSection(&section); }
};

CRITICAL_SECTION* guard_lock()
{
    static GuardLock lock;
    return &lock.section;
}

// Runs on a thread of its own. Empties the guarded file, which no write
// then changes, marks it to be deleted when it is closed, which ending the
// process does, and ends the program as Windows ends it on Ctrl-C, without
// running any more of it.
BOOL WINAPI end_by_interrupt(DWORD)
{
    EnterCriticalSection(guard_lock());
    if (guarding.load())
        core::empty_and_remove(guarded);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// The fence around the output's writes. `guarding` changes only on the
// thread that writes, between writes, so each write enters and leaves alike.
void hold_interrupts_if_guarding()
{
    if (guarding.load())
        EnterCriticalSection(guard_lock());
}

void allow_interrupts_if_guarding()
{
    if (guarding.load())
        LeaveCriticalSection(guard_lock());
}

// The arguments in UTF-8, for the whole run: one block of memory, the
// pointers first and the texts after them.
char** argument_block = nullptr;

}  // namespace

bool prepare_process()
{
    find_wide_console();
    SetConsoleCtrlHandler(end_by_interrupt, TRUE);
    return true;
}

bool utf8_arguments(int, char*[], Arguments& arguments)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return false;
    std::size_t size = (static_cast<std::size_t>(count) + 1) * sizeof(char*);
    for (int i = 0; i < count; ++i)
        size += static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
    argument_block = static_cast<char**>(std::malloc(size));
    if (argument_block != nullptr) {
        char* text = reinterpret_cast<char*>(argument_block + count + 1);
        const char* const end = reinterpret_cast<const char*>(argument_block) + size;
        for (int i = 0; i < count; ++i) {
            argument_block[i] = text;
            text += WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, static_cast<int>(end - text),
                                        nullptr, nullptr);
        }
        argument_block[count] = nullptr;
        arguments = {count, argument_block};
    }
    LocalFree(wide);
    return argument_block != nullptr;
}

// ---- Standard output ----

// A file or a pipe gets the text through the C library's descriptor, which
// writes each "\n" as "\r\n" while it is in text mode, as it starts.
void write_standard_output(const char* text, std::size_t length)
{
    if (wide_console != nullptr) {
        write_wide_console(text, length);
        return;
    }
    while (length > 0) {
        const int count = _write(standard_output_fd, text,
                                 static_cast<unsigned>(std::min<std::size_t>(length, 1u << 20)));
        if (count <= 0)
            return;
        text += count;
        length -= static_cast<std::size_t>(count);
    }
}

bool is_standard_output_terminal()
{
    return wide_console != nullptr || GetFileType(standard_output()) == FILE_TYPE_CHAR;
}

bool may_be_standard_output(int fd) { return core::may_be_same_file(standard_output_fd, fd); }

bool may_be_standard_output(const char* name)
{
    return core::may_be_same_file(standard_output_fd, name);
}

// ---- Interrupts ----

void hold_interrupts() { EnterCriticalSection(guard_lock()); }

void allow_interrupts() { LeaveCriticalSection(guard_lock()); }

void remove_on_interrupt(int fd, const char* name)
{
    EnterCriticalSection(guard_lock());
    guarding.store(core::find_file_to_remove(fd, name, guarded));
    LeaveCriticalSection(guard_lock());
}

void keep_on_interrupt()
{
    EnterCriticalSection(guard_lock());
    guarding.store(false);
    core::release_file_to_remove(guarded);
    LeaveCriticalSection(guard_lock());
}

core::WriteFence interrupt_fence()
{
    return {hold_interrupts_if_guarding, allow_interrupts_if_guarding};
}

}  // namespace meshcvt::program
