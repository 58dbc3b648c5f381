// Fuzzes the TXT line scanner against a slow, obvious reading of the same
// grammar: each token's extent found character by character, its value by
// strtof, which glibc rounds correctly. The first input byte sets the size of
// the parts the line is handed over in, so that long lines are covered too.
// The line whole in memory, as a block holds it, must scan alike on every
// vector path the processor has.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "float_bits.h"
#include "triangle_format.h"
#include "vector_paths.h"

using namespace meshcvt::core;

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(const std::string& text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return end - at;
}

// The scan as the grammar reads: count and values.
int reference_scan(std::string text, float values[triangle_value_count])
{
    const bool cut = text.find('\0') != std::string::npos;  // a NUL ends the line, as text
    text = text.substr(0, text.find('\0'));
    std::size_t at = 0;
    int count = 0;
    while (count < triangle_value_count) {
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (at == text.size())
            return count == 0 && !cut ? scan_found_no_text : count;
        const std::size_t start = at;
        const bool sign = text[at] == '+' || text[at] == '-';
        at += sign;
        if (sign && (text.compare(at, 3, "INF") == 0 || text.compare(at, 3, "NAN") == 0)) {
            const float magnitude = text[at] == 'I' ? INFINITY : NAN;
            values[count++] = text[start] == '-' ? -magnitude : magnitude;
            at += 3;
            continue;
        }
        const std::size_t integer_digits = digits_from(text, at);
        at += integer_digits;
        std::size_t fraction_digits = 0;
        if (at < text.size() && text[at] == '.')
            fraction_digits = digits_from(text, ++at);
        at += fraction_digits;
        if (integer_digits + fraction_digits == 0)
            break;
        std::string number = text.substr(start, at - start);
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            const std::size_t letter = at++;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            const std::size_t exponent_digits = digits_from(text, at);
            at += exponent_digits;
            if (exponent_digits > 0)  // without digits the letter and sign are only used up
                number += text.substr(letter, at - letter);
        }
        values[count++] = std::strtof(number.c_str(), nullptr);
    }
    return count;
}

// NaNs are compared by their sign only: the scanner makes the quiet one.
bool same_value(float one, float other)
{
    if (std::isnan(one) || std::isnan(other))
        return std::isnan(one) && std::isnan(other) && std::signbit(one) == std::signbit(other);
    return bits_of(one) == bits_of(other);
}

// Scans `line` whole, as a block of the input holds it, on each vector path
// the processor has; every one must read what the baseline path reads.
void scan_on_every_path(const std::string& line)
{
    int baseline_count = 0;
    TriangleValues baseline{};
    for (const VectorPath path : available_vector_paths()) {
        std::string block = line + '\n' + std::string(line_padding, '\0');
        char* line_end = nullptr;
        TriangleValues triangle{};
        const int count =
            scan_whole_line(block.data(), block.data() + line.size(), triangle, line_end, path);
        if (path == VectorPath::baseline) {
            baseline_count = count;
            baseline = triangle;
            continue;
        }
        if (count != baseline_count)
            std::abort();
        for (int v = 0; v < count; ++v)
            if (!same_value(triangle.values[v], baseline.values[v]))
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    float expected[triangle_value_count] = {};
    const int expected_count = reference_scan(text, expected);

    TextInMemory memory;
    LineText line;
    start_text_in_memory(memory, line, text.data(), text.size(), 1 + data[0] % 64u);
    TriangleValues in_parts{};
    TriangleValues whole{};
    const int count_in_parts = scan_txt_line(line, in_parts);
    const int count_whole = scan_line_text(std::string_view(text), whole);
    if (count_in_parts != expected_count || count_whole != expected_count)
        std::abort();
    for (int i = 0; i < expected_count; ++i)
        if (!same_value(in_parts.values[i], expected[i]) ||
            !same_value(whole.values[i], expected[i]))
            std::abort();
    scan_on_every_path(text.substr(0, text.find('\n')));
    return 0;
}
