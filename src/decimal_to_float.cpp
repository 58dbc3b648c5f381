// The grammar of numbers, over the parts of a line: plain decimals go to
// the quick stage (plain_decimal.h), everything else is scanned here into
// its significant digits and rounded by the exact stage (exact_decimal.h).
#include "decimal_to_float.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "exact_decimal.h"
#include "number_bytes.h"
#include "plain_decimal.h"

namespace meshcvt::core {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Digits of an explicit exponent stop counting once it passes this: far
// beyond any exponent that matters to a float, and small enough that adding
// the count of digits in the number cannot overflow.
constexpr long long exponent_cap = 100'000'000'000'000'000;

// Adds the digits at hand to `number`; false when there were none.
bool scan_digits(LineText& line, DecimalDigits& number, bool after_point)
{
    if (!is_digit(peek(line)))
        return false;
    // Kept in locals while the loops run, so that the stores into `digits`
    // need not be taken for stores into these.
    int count = number.digit_count;
    std::uint64_t mantissa = number.mantissa;
    long long exponent = number.exponent;
    bool dropped_nonzero = number.dropped_nonzero;
    do {
        const char* p = line.next;
        if (count == 0) {  // leading zeros only place the point
            const char* zeros = p;
            while (*p == '0')
                ++p;
            if (after_point)
                exponent -= p - zeros;
        }
        long long dropped = 0;  // digits beyond those kept: only place and zero-ness count
        for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
            if (count < kept_digit_limit) {
                number.digits[count++] = *p;
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                exponent -= after_point;
            } else {
                dropped_nonzero |= *p != '0';
                ++dropped;
            }
        }
        if (!after_point)
            exponent += dropped;
        line.next = p;
    } while (is_digit(peek(line)));
    number.digit_count = count;
    number.mantissa = mantissa;
    number.exponent = exponent;
    number.dropped_nonzero = dropped_nonzero;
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

// Scans "INF" or "NAN" after a sign.
bool scan_word(LineText& line, bool negative, float& value)
{
    const bool infinity = peek(line) == 'I';
    for (const char* letter = infinity ? "INF" : "NAN"; *letter != '\0'; ++letter) {
        if (peek(line) != *letter)
            return false;
        ++line.next;
    }
    value =
        infinity ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    value = std::copysign(value, negative ? -1.0f : 1.0f);
    return true;
}

// Scans any number into `value`; false when the text at hand is not one.
bool scan_any_number(LineText& line, float& value)
{
    int c = peek(line);
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        c = next_char(line);
        if (c == 'I' || c == 'N')
            return scan_word(line, negative, value);
    }

    DecimalDigits number;
    number.digit_count = 0;
    number.dropped_nonzero = false;
    number.exponent = 0;
    number.mantissa = 0;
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
    value = with_sign(round_decimal_digits(number), negative);
    return true;
}

// Scans the number at hand when it is the common kind, a plain decimal ended
// by a blank or the end of the line and wholly in this part of it; false,
// having moved nothing, for any other kind: scan_any_number takes those.
//
// The sixteen characters at hand are classified at once, so that where the
// number ends, and the next one starts, is known after a few operations
// rather than after the digits are read one run after the other.
bool scan_plain_decimal_in_part(LineText& line, float& value)
{
    const char* p = line.next;
    const int length = lowest_set_bit(classify_number_bytes(p).ends | 1u << 16);
    // Tested without branches: which number ends a line is hard to predict.
    const bool might_go_on = (p + length == line.end) & (line.more != nullptr);
    if (might_go_on || !parse_plain_decimal(p, length, value))
        return false;
    line.next = p + length;
    return true;
}

}  // namespace

bool scan_number(LineText& line, float& value)
{
    return scan_plain_decimal_in_part(line, value) || scan_any_number(line, value);
}

}  // namespace meshcvt::core
