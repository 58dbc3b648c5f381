#include "line_text.h"

#include <algorithm>
#include <cstring>

namespace meshcvt::core {

namespace {

// Copies the next part of the text; with the last, the line needs no more.
// The padding is filled with digits, so that a scanner that took it for text
// would be caught by what it reads.
bool copy_next_part(TextInMemory& memory, LineText& line)
{
    for (;;) {
        const auto length =
            std::min(memory.part_size, static_cast<std::size_t>(memory.end - memory.next));
        std::memcpy(memory.part, memory.next, length);
        memory.next += length;
        char* end = memory.part + length;
        if (memory.in_text_mode)
            end = drop_carriage_returns(memory.part, end);
        const bool last = memory.next == memory.end;
        if (end != memory.part || last) {  // a copy of only carriage returns is passed over
            std::memset(end + 1, '9', line_padding - 1);
            return make_part(line, memory.part, end, last);
        }
    }
}

}  // namespace

char* drop_carriage_returns(char* from, char* end)
{
    char* out = from;
    for (char* in = from;;) {
        char* carriage_return = find_char(in, end, '\r');
        char* stop = carriage_return != nullptr ? carriage_return : end;
        if (out != in)
            std::memmove(out, in, static_cast<std::size_t>(stop - in));
        out += stop - in;
        if (carriage_return == nullptr)
            return out;
        in = carriage_return + 1;
        if (in < end && *in == '\n')
            *out++ = ' ';
    }
}

void start_text_in_memory(TextInMemory& memory, LineText& line, const char* text,
                          std::size_t length, std::size_t part_size, bool in_text_mode)
{
    assert(part_size >= 1 && part_size <= memory_part_limit);
    memory.next = text;
    memory.end = text + length;
    memory.part_size = part_size;
    memory.in_text_mode = in_text_mode;
    attach_source<TextInMemory, copy_next_part>(line, memory);
    copy_next_part(memory, line);
}

}  // namespace meshcvt::core
