#include "triangle_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "text_io.h"

namespace {

// ---- TXT line scanner ----

constexpr int end_of_text = -1;

// The character at hand, or end_of_text at the end of the line or at a NUL.
int peek(LineText& line)
{
    if (line.next == line.end && (line.more == nullptr || !line.more(line)))
        return end_of_text;
    const int c = static_cast<unsigned char>(*line.next);
    return c == '\0' ? end_of_text : c;
}

// Moves past the character at hand and returns the one after it.
int next_char(LineText& line)
{
    ++line.next;
    return peek(line);
}

bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int skip_blanks(LineText& line)
{
    int c = peek(line);
    while (is_blank(c))
        c = next_char(line);
    return c;
}

// A value exactly halfway between two floats has at most 112 significant
// digits, so digits beyond 120 cannot change the rounding, as long as it is
// known whether any of them was non-zero.
constexpr int kept_digit_limit = 120;

// Digits of an explicit exponent stop counting once it passes this: far
// beyond any exponent that matters to a float, and small enough that adding
// the count of digits in the number cannot overflow.
constexpr long long exponent_cap = 100'000'000'000'000'000;

// A decimal number as scanned: `digits` (its first significant digits) times
// ten to `exponent`, plus a little more when `dropped_nonzero`.
struct DecimalNumber {
    int digit_count;
    bool dropped_nonzero;
    long long exponent;
    char digits[kept_digit_limit];
};

void add_digit(DecimalNumber& number, int c, bool after_point)
{
    if (number.digit_count == 0 && c == '0') {  // a leading zero only places the point
        if (after_point)
            --number.exponent;
        return;
    }
    if (number.digit_count < kept_digit_limit) {
        number.digits[number.digit_count++] = static_cast<char>(c);
        if (after_point)
            --number.exponent;
        return;
    }
    // Beyond the kept digits only a digit's place and whether it is zero count.
    number.dropped_nonzero |= c != '0';
    if (!after_point)
        ++number.exponent;
}

// Adds the digits at hand to `number`; false when there were none.
bool scan_digits(LineText& line, DecimalNumber& number, bool after_point)
{
    int c = peek(line);
    if (!is_digit(c))
        return false;
    for (; is_digit(c); c = next_char(line))
        add_digit(number, c, after_point);
    return true;
}

// Scans what follows an exponent letter: an optional sign and digits, either
// of which may be missing (the exponent is then 0).
long long scan_exponent(LineText& line)
{
    int c = peek(line);
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = next_char(line);
    long long exponent = 0;
    for (; is_digit(c); c = next_char(line))
        if (exponent < exponent_cap)
            exponent = exponent * 10 + (c - '0');
    return negative ? -exponent : exponent;
}

// The nearest float to a non-negative decimal number, ties to even.
float decimal_to_float(const DecimalNumber& number)
{
    if (number.digit_count == 0)
        return 0.0f;
    // The number lies in [10^(lead - 1), 10^lead).
    const long long lead = number.exponent + number.digit_count;
    if (lead > 40)
        return std::numeric_limits<float>::infinity();
    if (lead < -46)  // below half the smallest subnormal, about 7.0e-46
        return 0.0f;

    char text[kept_digit_limit + 32];
    std::memcpy(text, number.digits, static_cast<std::size_t>(number.digit_count));
    char* end = text + number.digit_count;
    long long exponent = number.exponent;
    if (number.dropped_nonzero) {  // stands for all the dropped digits
        *end++ = '1';
        --exponent;
    }
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;

    float value = 0.0f;
    // from_chars leaves the value alone when it overflows or underflows.
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range)
        value = lead > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return value;
}

// Scans "INF" or "NAN" after a sign.
bool scan_word(LineText& line, bool negative, float& value)
{
    const bool infinity = peek(line) == 'I';
    for (const char* letter = infinity ? "INF" : "NAN"; *letter != '\0'; ++letter) {
        if (peek(line) != *letter)
            return false;
        ++line.next;
    }
    value = infinity ? std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::quiet_NaN();
    value = std::copysign(value, negative ? -1.0f : 1.0f);
    return true;
}

// Scans one number into `value`; false when the text at hand is not one.
bool scan_number(LineText& line, float& value)
{
    int c = peek(line);
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        c = next_char(line);
        if (c == 'I' || c == 'N')
            return scan_word(line, negative, value);
    }

    DecimalNumber number;
    number.digit_count = 0;
    number.dropped_nonzero = false;
    number.exponent = 0;
    bool has_digits = scan_digits(line, number, false);
    if (peek(line) == '.') {
        ++line.next;
        has_digits |= scan_digits(line, number, true);
    }
    if (!has_digits)
        return false;
    c = peek(line);
    if (c == 'e' || c == 'E') {
        ++line.next;
        number.exponent += scan_exponent(line);
    }
    const float magnitude = decimal_to_float(number);
    value = negative ? -magnitude : magnitude;
    return true;
}

// ---- RAW value writer ----

char* copy_text(char* out, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

char* write_decimal(char* out, std::uint64_t n)
{
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const std::size_t length = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, length);
    return out + length;
}

// n / 2^shift rounded to nearest, ties to even; n below 2^62, shift above 0.
std::uint64_t shift_right_rounded(std::uint64_t n, int shift)
{
    if (shift >= 64)
        return 0;
    const std::uint64_t quotient = n >> shift;
    const std::uint64_t remainder = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return quotient + (remainder > half || (remainder == half && (quotient & 1) != 0));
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
    LineText line{text, text + length, nullptr, nullptr};
    return scan_txt_line(line, triangle);
}

char* format_raw_value(char* out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    if (std::isnan(value))
        return copy_text(out, negative ? "-NAN" : "+NAN");
    if (std::isinf(value))
        return copy_text(out, negative ? "-INF" : "+INF");
    if (negative)
        *out++ = '-';

    // The value is mantissa * 2^exponent, the mantissa below 2^24.
    const int biased_exponent = static_cast<int>((bits >> 23) & 0xff);
    std::uint64_t mantissa = bits & 0x7fffff;
    int exponent = -149;
    if (biased_exponent != 0) {
        mantissa |= 0x800000;
        exponent = biased_exponent - 150;
    }
    if (exponent > 40)  // 2^64 and above: beyond 64-bit integers
        return std::to_chars(out, out + raw_value_size, std::fabs(static_cast<double>(value)),
                             std::chars_format::fixed, 6).ptr;
    if (exponent >= 0)
        return copy_text(write_decimal(out, mantissa << exponent), ".000000");

    // Millionths, exactly rounded: mantissa * 10^6 stays below 2^44.
    const std::uint64_t millionths = shift_right_rounded(mantissa * 1'000'000, -exponent);
    out = write_decimal(out, millionths / 1'000'000);
    *out++ = '.';
    std::uint64_t decimals = millionths % 1'000'000;
    for (int i = 6; i-- > 0; decimals /= 10)
        out[i] = static_cast<char>('0' + decimals % 10);
    return out + 6;
}

char* format_raw_values(char* out, const TriangleValues& triangle, bool with_colour)
{
    // A colour line starts with the colour; the coordinates follow in order.
    static constexpr int colour_first[triangle_value_count] = {9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const int* order = with_colour ? colour_first : colour_first + colour_count;
    const int count = with_colour ? triangle_value_count : coordinate_count;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *out++ = ' ';
        out = format_raw_value(out, triangle.values[order[i]]);
    }
    return out;
}

void write_raw_line(TextOutput& output, const TriangleValues& triangle, bool with_colour)
{
    char* out = reserve_output(output, raw_line_size);
    if (out == nullptr)
        return;
    out = format_raw_values(out, triangle, with_colour);
    commit_output(output, put_line_end(out));
}
