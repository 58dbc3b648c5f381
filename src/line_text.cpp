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
    const auto length =
        std::min(memory.part_size, static_cast<std::size_t>(memory.end - memory.next));
    std::memcpy(memory.part, memory.next, length);
    std::memset(memory.part + length + 1, '9', line_padding - 1);
    memory.next += length;
    return make_part(line, memory.part, memory.part + length, memory.next == memory.end);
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
                          std::size_t length, std::size_t part_size)
{
    assert(part_size >= 1 && part_size <= memory_part_limit);
    memory.next = text;
    memory.end = text + length;
    memory.part_size = part_size;
    attach_source<TextInMemory, copy_next_part>(line, memory);
    copy_next_part(memory, line);
}

}  // namespace meshcvt::core
