#include "triangle_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text_io.h"

// Eight characters are read or written as one 64-bit word, first character in
// the lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// ---- Reading the line ----

constexpr int end_of_text = -1;

// The character at hand, or end_of_text at the end of the line or at a NUL.
// Every part of a line ends in a NUL, so one test per character finds both.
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
int next_char(LineText& line)
{
    ++line.next;
    return peek(line);
}

bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space and returns the character after it. The loops here and in
// scan_digits run over the part of the line in memory; peek moves them on to
// the next part.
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

// ---- Decimal to float ----

// Powers of ten that are exact doubles.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int exact_power_limit = 22;

// True when `value` lies exactly halfway between two normal floats: its 29
// bits below float precision are a one followed by zeros.
bool is_float_midpoint(double value)
{
    return (std::bit_cast<std::uint64_t>(value) & 0x1fffffff) == 0x10000000;
}

// mantissa * 10^exponent as the nearest float, the quick way: when both are
// small enough, one correctly rounded double operation, then a rounding to
// float that is correct too unless the double landed exactly halfway between
// two floats. False when this way cannot tell.
bool quick_decimal_to_float(std::uint64_t mantissa, long long exponent, float& value)
{
    if (mantissa > (std::uint64_t{1} << 53) || exponent < -exact_power_limit ||
        exponent > exact_power_limit)
        return false;
    const double exact_mantissa = static_cast<double>(mantissa);
    const double scaled = exponent < 0 ? exact_mantissa / exact_powers_of_ten[-exponent]
                                       : exact_mantissa * exact_powers_of_ten[exponent];
    if (is_float_midpoint(scaled))
        return false;
    value = static_cast<float>(scaled);
    return true;
}

// The magnitude with the sign set by its bit: the sign of a coordinate
// follows no pattern, and a branch on it would be mispredicted half the time.
float with_sign(float magnitude, bool negative)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) |
                                static_cast<std::uint32_t>(negative) << 31);
}

// ---- Numbers of any length ----

// A value exactly halfway between two floats has at most 112 significant
// digits, so digits beyond 120 cannot change the rounding, as long as it is
// known whether any of them was non-zero.
constexpr int kept_digit_limit = 120;

// Up to this many digits, the kept digits are also gathered in `mantissa`.
constexpr int mantissa_digit_limit = 19;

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
    std::uint64_t mantissa;  // the digits as an integer, while there are at most 19
    char digits[kept_digit_limit];
};

// Adds the digits at hand to `number`; false when there were none.
bool scan_digits(LineText& line, DecimalNumber& number, bool after_point)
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

// The nearest float to a non-negative decimal number, ties to even.
float decimal_to_float(const DecimalNumber& number)
{
    if (number.digit_count == 0)
        return 0.0f;
    float value = 0.0f;
    if (number.digit_count <= mantissa_digit_limit &&
        quick_decimal_to_float(number.mantissa, number.exponent, value))
        return value;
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

    DecimalNumber number;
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
    value = with_sign(decimal_to_float(number), negative);
    return true;
}

// ---- Short numbers, sixteen characters at a time ----

std::uint64_t load_eight(const char* p)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, sizeof chunk);
    return chunk;
}

// Which of the sixteen characters at `p` end a number and which are digits,
// one bit for each character, the first in bit 0. A number ends at any
// character at or below ' ': a blank, a NUL or another control character.
struct CharacterClasses {
    unsigned ends;
    unsigned digits;
};

#if defined(__SSE2__) && !defined(MESHCVT_PORTABLE_SCAN)

// Compares all sixteen bytes at once. SSE2 compares bytes as signed, so both
// sides are moved by 0x80 to compare them as unsigned.
CharacterClasses classify_sixteen(const char* p)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below_bang =
        _mm_cmplt_epi8(_mm_xor_si128(chars, flip), _mm_set1_epi8(static_cast<char>(0x80 + '!')));
    const __m128i from_zero = _mm_xor_si128(_mm_sub_epi8(chars, _mm_set1_epi8('0')), flip);
    const __m128i digits = _mm_cmplt_epi8(from_zero, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    return {static_cast<unsigned>(_mm_movemask_epi8(below_bang)),
            static_cast<unsigned>(_mm_movemask_epi8(digits))};
}

#else

// The same eight bytes at a time in 64-bit words, where no vector unit helps.
constexpr std::uint64_t top_bits = 0x8080808080808080;

// The top bit of each byte set where the byte is below '!'. Setting each top
// bit before subtracting keeps borrows inside their bytes.
std::uint64_t low_bytes(std::uint64_t word)
{
    return ~((word | top_bits) - 0x2121212121212121) & ~word & top_bits;
}

// The top bit of each byte set where the byte is a digit.
std::uint64_t digit_bytes(std::uint64_t word)
{
    const std::uint64_t values = word ^ 0x3030303030303030;  // digits become 0 to 9
    return ~(((values & 0x7f7f7f7f7f7f7f7f) + 0x7676767676767676) | values) & top_bits;
}

// Gathers the top bits of the eight bytes into bits 0 to 7.
unsigned byte_bits(std::uint64_t top_bits_only)
{
    return static_cast<unsigned>((top_bits_only * 0x0002040810204081) >> 56);
}

CharacterClasses classify_sixteen(const char* p)
{
    const std::uint64_t first = load_eight(p);
    const std::uint64_t second = load_eight(p + 8);
    return {byte_bits(low_bytes(first)) | byte_bits(low_bytes(second)) << 8,
            byte_bits(digit_bytes(first)) | byte_bits(digit_bytes(second)) << 8};
}

#endif

// The value of the `length` digits at `p`, 0 to 7 of them.
std::uint64_t digit_run_value(const char* p, int length)
{
    // The digits move to the top of the word; zeros fill in before them.
    std::uint64_t digits = (load_eight(p) - 0x3030303030303030) << (8 * (7 - length)) << 8;
    digits = digits * 10 + (digits >> 8);  // pairs of digits
    return (((digits & 0x000000ff000000ff) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000ff000000ff) * (1 + (10000ULL << 32)))) >>
           32;
}

// The position of the lowest set bit of a word that is not zero. Unlike
// std::countr_zero it need not test for zero first, which costs a branch
// where the processor has no instruction that counts zeros of zero.
int lowest_set_bit(unsigned nonzero) { return __builtin_ctz(nonzero); }

// 10^-n rounded to the nearest double, for 0 to 7 decimals.
constexpr double reciprocal_powers_of_ten[] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

// mantissa * 10^-decimals as the nearest float, for mantissa below 2^53 and
// at most seven decimals. A multiplication by the rounded reciprocal is off by
// less than two units in the last place of a double, which cannot carry it
// across a point halfway between two floats unless it lands within a few
// units of one; then the exact way decides.
bool short_decimal_to_float(std::uint64_t mantissa, int decimals, float& value)
{
    const double scaled = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    const std::uint64_t below_float = std::bit_cast<std::uint64_t>(scaled) & 0x1fffffff;
    if (below_float - (0x10000000 - 4) <= 8)
        return quick_decimal_to_float(mantissa, -decimals, value);
    value = static_cast<float>(scaled);
    return true;
}

// 10^length for a run of `length` digits, 0 to 7.
constexpr std::uint64_t digit_run_scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Scans the number at hand when it is the common kind: an optional sign, at
// most seven digits on either side of an optional point, no exponent, ended
// by a blank or the end of the line, and wholly in this part of it. False,
// having moved nothing, for any other kind: scan_any_number takes those.
//
// The sixteen characters at hand are classified at once, so that where the
// number ends, and the next one starts, is known after a few operations
// rather than after the digits are read one run after the other. This reads
// up to sixteen bytes from a character of the part, as the padding allows.
bool scan_short_number(LineText& line, float& value)
{
    const char* p = line.next;
    const CharacterClasses classes = classify_sixteen(p);
    const unsigned digits = classes.digits;
    const int length = lowest_set_bit(classes.ends | 1u << 16);

    const bool negative = *p == '-';
    const int sign = (*p == '-') | (*p == '+');
    // ~digits has its bits from 16 up set, so none of these is zero.
    const int integer_length = lowest_set_bit(~digits >> sign);
    const int point = sign + integer_length;
    const int has_point = p[point] == '.';
    const int fraction_length = lowest_set_bit(~digits >> (point + 1)) * has_point;
    // Tested without branches: which number ends a line is hard to predict.
    const bool might_go_on = (p + length == line.end) & (line.more != nullptr);
    // A number ends within the sixteen characters (at most fifteen of them)
    // where its digits, point and sign end.
    if ((point + has_point + fraction_length != length) | (length == 16) |
        (integer_length + fraction_length == 0) | (integer_length > 7) | (fraction_length > 7) |
        might_go_on)
        return false;

    const std::uint64_t mantissa =
        digit_run_value(p + sign, integer_length) * digit_run_scale[fraction_length] +
        digit_run_value(p + point + 1, fraction_length);
    float magnitude = 0.0f;
    if (!short_decimal_to_float(mantissa, fraction_length, magnitude))
        return false;
    value = with_sign(magnitude, negative);
    line.next = p + length;
    return true;
}

bool scan_number(LineText& line, float& value)
{
    return scan_short_number(line, value) || scan_any_number(line, value);
}

// ---- RAW value writer ----

// The eight decimal digits of n, below 10^8, one in each byte of the result
// as values 0 to 9, the first (leading zeros included) in the lowest byte.
// The number is split into halves, quarters and digits in all lanes at once;
// each division by a constant is a multiplication that is exact in range.
std::uint64_t eight_digits(std::uint32_t n)
{
    const std::uint64_t halves = n / 10000 | std::uint64_t{n % 10000} << 32;
    const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007f0000007f;  // lane / 100
    const std::uint64_t quarters = hundreds | (halves - hundreds * 100) << 16;
    const std::uint64_t tens = (quarters * 103 >> 10) & 0x000f000f000f000f;  // lane / 10
    return tens | (quarters - tens * 10) << 8;
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

// "000" to "999", each followed by a byte that tells how many digits the
// number has without its leading zeros; four more bytes at the end let a
// four-byte copy start anywhere in the last entry.
struct DigitTriples {
    char entries[1000 * 4 + 4];
};

constexpr DigitTriples make_digit_triples()
{
    DigitTriples triples{};
    for (int n = 0; n < 1000; ++n) {
        char* entry = triples.entries + 4 * n;
        entry[0] = static_cast<char>('0' + n / 100);
        entry[1] = static_cast<char>('0' + n / 10 % 10);
        entry[2] = static_cast<char>('0' + n % 10);
        entry[3] = static_cast<char>(n >= 100 ? 3 : n >= 10 ? 2 : 1);
    }
    return triples;
}

constexpr DigitTriples digit_triples = make_digit_triples();

const char* triple(std::uint32_t n) { return digit_triples.entries + 4 * n; }

// Writes the digits of n, 1000 or more, without leading zeros; below 10^8 it
// stores eight characters whatever the length.
[[gnu::noinline]] char* write_long_integer(char* out, std::uint64_t n)
{
    if (n >= 100'000'000)
        return std::to_chars(out, out + 20, n).ptr;
    const std::uint64_t digits = eight_digits(static_cast<std::uint32_t>(n));
    const int leading_zeros = std::countr_zero(digits) / 8;
    const std::uint64_t text = (digits + ascii_zeros) >> (8 * leading_zeros);
    std::memcpy(out, &text, sizeof text);
    return out + 8 - leading_zeros;
}

// Writes the digits of n without leading zeros. It may store a few characters
// past them, which what follows overwrites.
char* write_integer(char* out, std::uint64_t n)
{
    if (n >= 1000) [[unlikely]]
        return write_long_integer(out, n);
    const char* entry = triple(static_cast<std::uint32_t>(n));
    const int length = entry[3];
    std::memcpy(out, entry + 3 - length, 4);
    return out + length;
}

// Writes the point and six decimals, 0 to 999999; stores eight characters.
char* write_decimals(char* out, std::uint32_t decimals)
{
    *out = '.';
    std::memcpy(out + 1, triple(decimals / 1000), 4);
    std::memcpy(out + 4, triple(decimals % 1000), 4);
    return out + 7;
}

// Writes a four-letter word: "+INF", "-INF", "+NAN" or "-NAN".
char* write_word(char* out, const char* word)
{
    std::memcpy(out, word, 4);
    return out + 4;
}

// Below 2^26 a float's millionths fit a double exactly: its 24 bits of
// mantissa times the 20 bits of 10^6. From 2^24 on every float is an integer.
constexpr float fraction_limit = 67108864.0f;

// n rounded to the nearest integer, ties to even, for 0 <= n < 2^52: the sum
// with 2^52 has no bits below the point, and rounds as IEEE arithmetic does
// by default. Its result decides the length of what follows, so it is
// better short than branchy.
std::uint64_t round_to_integer(double n)
{
    constexpr double two_to_52 = 4503599627370496.0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>((n + two_to_52) - two_to_52));
}

// Writes the values that are not the usual fractions: infinities,
// not-a-numbers, and the floats from 2^26 up, which are all integers.
[[gnu::noinline]] char* write_unusual_value(char* out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    if (std::isnan(value))
        return write_word(out, negative ? "-NAN" : "+NAN");
    if (std::isinf(value))
        return write_word(out, negative ? "-INF" : "+INF");
    *out = '-';
    out += negative;
    // mantissa * 2^exponent, the exponent at least 3.
    const std::uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 150;
    if (exponent > 40)  // 2^64 and above: beyond 64-bit integers
        return std::to_chars(out, out + raw_value_size, std::fabs(static_cast<double>(value)),
                             std::chars_format::fixed, 6)
            .ptr;
    return write_decimals(write_integer(out, mantissa << exponent), 0);
}

// The usual value, a fraction, inline where a line is written.
inline char* write_value(char* out, float value)
{
    const float magnitude = std::fabs(value);
    if (!(magnitude < fraction_limit)) [[unlikely]]  // not-a-numbers too
        return write_unusual_value(out, value);
    *out = '-';
    out += std::signbit(value);
    const std::uint64_t millionths = round_to_integer(static_cast<double>(magnitude) * 1e6);
    out = write_integer(out, millionths / 1'000'000);
    return write_decimals(out, static_cast<std::uint32_t>(millionths % 1'000'000));
}

// A text handed to the scanner in padded copies of 256 characters.
struct TextInCopies {
    const char* next;
    const char* end;
    char part[256 + line_padding];
};

// Copies the next part; with the last, the line needs no more.
bool next_copy(LineText& line)
{
    TextInCopies& text = *static_cast<TextInCopies*>(line.source);
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(text.end - text.next), 256);
    std::memcpy(text.part, text.next, length);
    text.part[length] = '\0';
    text.next += length;
    line.next = text.part;
    line.end = text.part + length;
    if (text.next == text.end)
        line.more = nullptr;
    return length > 0;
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
    TextInCopies copies{text, text + length, {}};
    LineText line{copies.part, copies.part, next_copy, &copies};
    return scan_txt_line(line, triangle);
}

char* format_raw_value(char* out, float value) { return write_value(out, value); }

char* format_raw_values(char* out, const TriangleValues& triangle, bool with_colour)
{
    // A colour line starts with the colour; the coordinates follow in order.
    static constexpr int colour_first[triangle_value_count] = {9, 10, 11, 0, 1, 2,
                                                               3, 4,  5,  6, 7, 8};
    const int* order = with_colour ? colour_first : colour_first + colour_count;
    const int count = with_colour ? triangle_value_count : coordinate_count;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *out++ = ' ';
        out = write_value(out, triangle.values[order[i]]);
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
