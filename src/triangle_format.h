// The two line formats: the TXT line the modeller writes (nine coordinates,
// optionally followed by red, green and blue) and the RAW line raytracers read.
//
// Numbers are read and written in the "C" locale's notation: the decimal
// point is always '.', whatever the environment says (setlocale is never
// called).
#pragma once

#include <cstddef>

struct TextOutput;

constexpr int coordinate_count = 9;
constexpr int colour_count = 3;
constexpr int triangle_value_count = coordinate_count + colour_count;

// The numbers of one TXT line in the order they stand on it: three corners of
// three coordinates each, then the colour as red, green and blue (0 to 1).
struct TriangleValues {
    float values[triangle_value_count];
};

// The text of one line, carriage returns dropped, without its line end.
// [next, end) is the part of it in memory; *end is a NUL that marks where the
// part ends, and the line_padding bytes from `end` on may be read. A line
// longer than the memory that holds it comes in parts: `more`, when set,
// replaces [next, end) with the next non-empty part and returns false at the
// end of the line; it is null while the part in memory is the line's last.
struct LineText {
    const char* next;
    const char* end;
    bool (*more)(LineText& line);
    void* source;  // what `more` reads from
};

// The scanner classifies sixteen characters at a time, so it may read up to
// this many bytes from the end of a part on.
constexpr std::size_t line_padding = 16;

// scan_txt_line's count for a line of nothing but white space.
constexpr int scan_found_no_text = -1;

// Scans the numbers at the start of a line, at most twelve, into `triangle`
// and returns how many it stored: 9 is a triangle, 12 a triangle with colour,
// any other count is not a triangle. White space (blank, tab, vertical tab,
// form feed, CR, LF) may stand before each number; the scan stops at the first
// character that cannot continue a number, or at a NUL byte.
//
// A number is an optional sign, digits with at most one decimal point (at least
// one digit), and an optional exponent: 'e' or 'E', an optional sign, digits.
// An exponent letter without digits ends the number and is used up with it
// ("1.5e" is 1.5). "+INF", "-INF", "+NAN" and "-NAN" are the only other
// numbers. Each is rounded to the nearest float, ties to even; beyond the
// largest float it becomes an infinity, below half the smallest subnormal a
// zero, both of its sign. Every digit counts, however many there are.
int scan_txt_line(LineText& line, TriangleValues& triangle);

// The same for a line of text in memory, of any length.
int scan_txt_line(const char* text, std::size_t length, TriangleValues& triangle);

// Longest text format_raw_value writes: sign, 39 integer digits, point, six
// decimals.
constexpr std::size_t raw_value_size = 48;
// Longest RAW line: twelve values, eleven blanks and the line end.
constexpr std::size_t raw_line_size = triangle_value_count * (raw_value_size + 1) + 2;

// Writes `value` as printf's "%f" writes it widened to double: every integer
// digit exact, six decimals rounded to nearest on the exact binary value (ties
// to even), and a minus sign on every negative value, negative zero included.
// Infinities are "+INF" and "-INF", not-a-numbers "+NAN" or "-NAN" by their
// sign bit. Returns the position after the text; writes no terminator, but
// may store scratch characters past it, within raw_value_size of `out`.
char* format_raw_value(char* out, float value);

// Writes the values of a RAW line separated by blanks, without the line end:
// the nine coordinates, or with `with_colour` the colour first and then the
// coordinates.
char* format_raw_values(char* out, const TriangleValues& triangle, bool with_colour);

// Writes one RAW line, line end included, to the output file.
void write_raw_line(TextOutput& output, const TriangleValues& triangle, bool with_colour);
