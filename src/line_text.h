// The text of one line handed over in parts: the protocol between what holds
// a line (the input file's buffer, text in memory) and the scanner that reads
// it. A line longer than the memory that holds it comes part after part, so
// that a line of any length is scanned in bounded memory.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

namespace meshcvt::core {

// The scanner classifies sixteen characters at a time, and 64 where it reads
// four numbers a step, so it may read up to this many bytes from the end of
// a part on.
constexpr std::size_t line_padding = 64;

// The text of one line, carriage returns dropped, without its line end.
//
// [next, end) is the part of it in hand; *end is a NUL that marks where the
// part ends, and the line_padding bytes from `end` on may be read, whatever
// they hold. `more` is null once the part in hand is known to be the line's
// last. While it is set, more(line) either makes the next part, which is not
// empty, the one in hand and returns true, or, at the end of the line, clears
// `more` and returns false.
//
// Parts are made only by make_part, which keeps these rules, and a source of
// parts is bound to the line only by attach_source.
struct LineText {
    const char* next;
    const char* end;
    bool (*more)(LineText& line);
    void* source;  // what `more` reads from
};

// Makes [begin, end) the part in hand, `last` when the line ends with it, and
// writes the NUL at `end`; the caller owns the line_padding bytes from `end`
// on. Returns whether the part holds any text: only a last part may be empty.
inline bool make_part(LineText& line, char* begin, char* end, bool last)
{
    assert(begin <= end);
    assert(begin != end || last);
    *end = '\0';
    line.next = begin;
    line.end = end;
    if (last)
        line.more = nullptr;
    return begin != end;
}

// Binds a source of parts to the line: next_part(source, line) makes the next
// part, by the rules of `more`. The source's type travels with the function
// that reads it, so the one cast back to it is always right.
template <typename Source, bool (*next_part)(Source&, LineText&)>
void attach_source(LineText& line, Source& source)
{
    line.source = &source;
    line.more = [](LineText& self) { return next_part(*static_cast<Source*>(self.source), self); };
}

constexpr int end_of_text = -1;

// The character at hand, or end_of_text at the end of the line or at a NUL.
// Every part ends in a NUL, so one test per character finds both.
inline int peek(LineText& line)
{
    const int c = static_cast<unsigned char>(*line.next);
    if (c != '\0')
        return c;
    if (line.next != line.end || line.more == nullptr || !line.more(line))
        return end_of_text;
    return peek(line);
}

// Moves past the character at hand and returns the one after it.
inline int next_char(LineText& line)
{
    ++line.next;
    return peek(line);
}

// Passes over whatever is left of the line.
inline void skip_rest_of_line(LineText& line)
{
    while (line.more != nullptr)
        line.more(line);
}

// The first `c` in [from, end), or null.
inline char* find_char(char* from, const char* end, char c)
{
    return static_cast<char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// Removes the carriage returns from [from, end) in place; returns the new end.
// Text mode drops them all, so that a line reads alike whether it ends in
// CR LF or LF. A CR right before a LF becomes a blank instead, which scans
// the same as nothing at the end of a line, and spares moving the rest of
// the text for every line of a file with CR LF line ends.
char* drop_carriage_returns(char* from, char* end);

// The longest part a TextInMemory hands over.
constexpr std::size_t memory_part_limit = 256;

// Text in memory handed over in copies of at most `part_size` characters,
// each followed by its NUL and by padding that is not zeros, as a line longer
// than the input buffer comes from a file; with `in_text_mode`, each copy's
// carriage returns dropped, as text mode drops them.
struct TextInMemory {
    const char* next;  // what is not copied yet
    const char* end;
    std::size_t part_size;
    bool in_text_mode;
    char part[memory_part_limit + line_padding];
};

// Starts handing over [text, text + length) in parts of `part_size`
// characters, 1 to memory_part_limit; the first part is in hand on return.
void start_text_in_memory(TextInMemory& memory, LineText& line, const char* text,
                          std::size_t length, std::size_t part_size = memory_part_limit,
                          bool in_text_mode = false);

}  // namespace meshcvt::core
