#include "triangle_format.h"

#include <cassert>

#include "decimal_to_float.h"
#include "float_to_fixed.h"

namespace {

bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and returns the character after it. The loops run over
// the part of the line in hand; peek moves them on to the next part.
int skip_blanks(LineText& line)
{
    while (*line.next == ' ')  // the usual separator, and then a number: taken quickly
        ++line.next;
    int c = static_cast<unsigned char>(*line.next);
    if (c > ' ')
        return c;
    c = peek(line);
    while (is_blank(c)) {
        const char* p = line.next;
        while (is_blank(static_cast<unsigned char>(*p)))
            ++p;
        line.next = p;
        c = peek(line);
    }
    return c;
}

// Longest RAW line: twelve values, eleven blanks and the line end.
constexpr std::size_t raw_line_size = triangle_value_count * (raw_value_size + 1) + 2;

// Writes the values of a RAW line separated by blanks, without the line end:
// the nine coordinates, or with `with_colour` the colour first and then the
// coordinates.
char* format_raw_values(char* out, const TriangleValues& triangle, bool with_colour)
{
    static constexpr int colour_first[triangle_value_count] = {9, 10, 11, 0, 1, 2,
                                                               3, 4,  5,  6, 7, 8};
    const int* order = with_colour ? colour_first : colour_first + colour_count;
    const int count = with_colour ? triangle_value_count : coordinate_count;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *out++ = ' ';
        out = format_raw_value(out, triangle.values[order[i]]);
    }
    return out;
}

}  // namespace

int scan_txt_line(LineText& line, TriangleValues& triangle)
{
    int count = 0;
    while (count < triangle_value_count) {
        if (skip_blanks(line) == end_of_text)
            return count == 0 ? scan_found_no_text : count;
        if (!scan_number(line, triangle.values[count]))
            break;
        ++count;
    }
    return count;
}

int scan_txt_line(const char* text, std::size_t length, TriangleValues& triangle)
{
    TextInMemory memory;
    LineText line;
    start_text_in_memory(memory, line, text, length);
    return scan_txt_line(line, triangle);
}

void write_raw_line(TextOutput& output, const TriangleValues& triangle, bool with_colour)
{
    char* const start = reserve_output(output, raw_line_size);
    if (start == nullptr)
        return;
    char* const end = put_line_end(format_raw_values(start, triangle, with_colour));
    assert(static_cast<std::size_t>(end - start) <= raw_line_size);
    commit_output(output, end);
}
