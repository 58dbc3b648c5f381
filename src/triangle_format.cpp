#include "triangle_format.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "decimal_to_float.h"
#include "plain_decimal.h"

namespace meshcvt::core {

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

// Writes `count` values, each followed by a blank.
char* format_value_run(char* out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        out = format_raw_value(out, values[i]);
        *out++ = ' ';
    }
    return out;
}

// Writes the values of a RAW line separated by blanks, without the line end:
// the nine coordinates, or with `with_colour` the colour first and then the
// coordinates. Two runs of fixed lengths rather than one of nine or twelve:
// where lines with and without a colour come in no order, the end of a run
// of fixed length is foreseen, and only the one branch on the colour is not.
char* format_raw_values(char* out, const TriangleValues& triangle, bool with_colour)
{
    if (with_colour)
        out = format_value_run(out, triangle.values + coordinate_count, colour_count);
    return format_value_run(out, triangle.values, coordinate_count) - 1;  // without the last blank
}

// The RAW line end, CR LF, at `out`; returns the position after it.
char* put_line_end(char* out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

}  // namespace

int scan_whole_line(char* line, const char* limit, TriangleValues& triangle, char*& line_end,
                    VectorPath path)
{
    // The quick way takes plain numbers one blank apart, and blanks and a
    // carriage return at the end; each number's end, and the line's, comes
    // from the loads that classify it.
    const char* p = nullptr;  // at the next number, or at what ended the last
    const int count = scan_plain_decimals(line, triangle.values, triangle_value_count, path, p);
    while (*p == ' ')
        ++p;
    p += *p == '\r' && p[1] == '\n';
    if (*p == '\n') {
        line_end = line + (p - line);
        return count == 0 ? scan_found_no_text : count;
    }
    const auto* line_feed =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p) + 1));
    line_end = line + (line_feed - line);
    // Twelve numbers: the rest of the line is not scanned, unless a carriage
    // return ends the last, which text mode drops: "1\r2" reads as 12.
    if (count == triangle_value_count && *p != '\r')
        return count;
    // Anything else the whole scanner takes, from the start, without the
    // carriage returns that text mode drops.
    LineText text;
    make_part(text, line, drop_carriage_returns(line, line_end), true);
    return scan_txt_line(text, triangle);
}

int scan_txt_line(LineText& line, TriangleValues& triangle)
{
    int count = 0;
    while (count < triangle_value_count) {
        if (skip_blanks(line) == end_of_text)  // the line's end, or a NUL byte in it
            return count == 0 && line.next == line.end ? scan_found_no_text : count;
        if (!scan_number(line, triangle.values[count]))
            break;
        ++count;
    }
    return count;
}

int scan_line_text(std::string_view text, TriangleValues& triangle)
{
    TextInMemory memory;
    LineText line;
    start_text_in_memory(memory, line, text.data(), text.size());
    return scan_txt_line(line, triangle);
}

int scan_line_in_text_mode(std::string_view text, TriangleValues& triangle)
{
    TextInMemory memory;
    LineText line;
    start_text_in_memory(memory, line, text.data(), text.size(), memory_part_limit, true);
    return scan_txt_line(line, triangle);
}

bool colour_in_range(const TriangleValues& triangle)
{
    constexpr double lowest = -0.01;
    constexpr double highest = 1.01;
    for (int i = coordinate_count; i < triangle_value_count; ++i) {
        const double value = triangle.values[i];
        if (!(value >= lowest && value <= highest))  // a not-a-number fails both
            return false;
    }
    return true;
}

char* put_raw_line(char* out, const TriangleValues& triangle, bool with_colour)
{
    char* const end = put_line_end(format_raw_values(out, triangle, with_colour));
    assert(static_cast<std::size_t>(end - out) <= raw_line_size);
    return end;
}

}  // namespace meshcvt::core
