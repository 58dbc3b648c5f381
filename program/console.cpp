#include "console.h"

#include <charconv>
#include <cstring>

#include "process.h"

namespace meshcvt::program {

namespace {

// The console is the process's, so its state is too.

// Raised once standard output is found to be a file of the run.
bool console_kept_out = false;

// Text for a standard output that is no terminal, written when the buffer is
// full and at the end, as the C library's own buffer would be, but in memory
// that cannot run short. A terminal gets each text at once, so that each
// running count shows.
enum class Buffering { unknown, none, full };
Buffering buffering = Buffering::unknown;
char buffer[4096];
std::size_t buffered = 0;

}  // namespace

void console_write(const char* text, std::size_t length)
{
    if (console_kept_out)
        return;
    if (buffering == Buffering::unknown)
        buffering = is_standard_output_terminal() ? Buffering::none : Buffering::full;
    if (buffering == Buffering::full && buffered + length <= sizeof buffer) {
        std::memcpy(buffer + buffered, text, length);
        buffered += length;
        return;
    }
    console_flush();
    write_standard_output(text, length);
}

void console_flush()
{
    if (buffered > 0 && !console_kept_out)
        write_standard_output(buffer, buffered);
    buffered = 0;
}

void console_write(const char* text) { console_write(text, std::strlen(text)); }

void console_report(const char* message, const char* name)
{
    console_write(message);
    console_write(" '");
    console_write(name);
    console_write("'\n");
}

// Text not yet written is dropped with the rest: it would land in the file.
void keep_console_out_of(int fd)
{
    if (!console_kept_out && may_be_standard_output(fd))
        console_kept_out = true;
}

void keep_console_out_of_named(const char* name)
{
    if (!console_kept_out && may_be_standard_output(name))
        console_kept_out = true;
}

void show_running_count(RunningCount& count, std::uint64_t lines_read)
{
    char text[4096];  // the counts, written a few hundred at a time
    char* end = text;
    for (std::uint64_t shown = (count.lines_shown / 10 + 1) * 10; shown <= lines_read;
         shown += 10) {
        if (end > text + sizeof text - 24) {
            console_write(text, static_cast<std::size_t>(end - text));
            end = text;
        }
        end = std::to_chars(end, end + 20, shown).ptr;
        *end++ = '\r';
    }
    console_write(text, static_cast<std::size_t>(end - text));
    count.lines_shown = lines_read;
}

}  // namespace meshcvt::program
