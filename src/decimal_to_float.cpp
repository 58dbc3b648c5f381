#include "decimal_to_float.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// x86-64 processors all have SSE2; elsewhere 64-bit words do its work.
// MESHCVT_PORTABLE takes the portable way on x86-64 too, for its tests.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(MESHCVT_PORTABLE)
#include <emmintrin.h>
#define MESHCVT_SSE2 1
#endif

// Eight characters are read as one 64-bit word, first character in the
// lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// Of the sixteen bytes at `p`, one bit a byte, the first in bit 0: which end
// a number (any byte at or below ' ': a blank, a NUL or another control
// character) and which are digits.
struct NumberBytes {
    unsigned ends;
    unsigned digits;
};

#if defined(MESHCVT_SSE2)

// SSE2 compares bytes as signed, so both sides are moved by 0x80 to compare
// them as unsigned.
__m128i below(__m128i chars, int limit)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    return _mm_cmplt_epi8(_mm_xor_si128(chars, flip),
                          _mm_set1_epi8(static_cast<char>(0x80 + limit)));
}

unsigned bits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

NumberBytes classify_number_bytes(const char* p)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {bits(below(chars, '!')), bits(below(_mm_sub_epi8(chars, _mm_set1_epi8('0')), 10))};
}

#else

std::uint64_t load_eight(const char* p)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, sizeof chunk);
    return chunk;
}

constexpr std::uint64_t top_bits = 0x8080808080808080;
constexpr std::uint64_t low_bits = 0x0101010101010101;

// The top bit of each byte set where the byte is below '!'. Setting each top
// bit before subtracting keeps borrows inside their bytes.
std::uint64_t low_bytes(std::uint64_t word)
{
    return ~((word | top_bits) - '!' * low_bits) & ~word & top_bits;
}

// The top bit of each byte set where the byte is a digit: digits become 0 to
// 9, and any other byte has a bit set above them.
std::uint64_t digit_bytes(std::uint64_t word)
{
    const std::uint64_t values = word ^ ('0' * low_bits);
    return ~(((values & ~top_bits) + 0x7676767676767676) | values) & top_bits;
}

// Gathers the top bits of the eight bytes into bits 0 to 7.
unsigned gather(std::uint64_t top_bits_only)
{
    return static_cast<unsigned>((top_bits_only * 0x0002040810204081) >> 56);
}

NumberBytes classify_number_bytes(const char* p)
{
    const std::uint64_t first = load_eight(p);
    const std::uint64_t second = load_eight(p + 8);
    return {gather(low_bytes(first)) | gather(low_bytes(second)) << 8,
            gather(digit_bytes(first)) | gather(digit_bytes(second)) << 8};
}

#endif

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---- Decimal to float ----

// Powers of ten that are exact doubles.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int exact_power_limit = 22;

// The 29 bits of a double below float precision, and what they hold at a
// point halfway between two normal floats: a one followed by zeros.
constexpr std::uint64_t below_float_mask = 0x1fffffff;
constexpr std::uint64_t midpoint_bits = 0x10000000;

// True when `value` lies exactly halfway between two normal floats.
bool is_float_midpoint(double value)
{
    return (std::bit_cast<std::uint64_t>(value) & below_float_mask) == midpoint_bits;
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

// The position of the lowest set bit of a word that is not zero. Unlike
// std::countr_zero it need not test for zero first, which costs a branch
// where the processor has no instruction that counts zeros of zero.
int lowest_set_bit(unsigned nonzero) { return __builtin_ctz(nonzero); }

// 10^-n rounded to the nearest double, for 0 to 16.
constexpr double reciprocal_powers_of_ten[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,
                                               1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                               1e-12, 1e-13, 1e-14, 1e-15, 1e-16};
[[maybe_unused]] constexpr int decimals_limit = 16;

// The quick way multiplies the digits, as a double, by 10^-n rounded to a
// double. Three roundings, each within half a unit in the last place (of
// the digits, when they need more than 53 bits; of 10^-n; of the product),
// keep the product within this many units of the exact value...
constexpr std::uint64_t product_error_units = 3;
// ...so it rounds to float as the exact value does unless it lies within
// this many units of a point halfway between two floats.
constexpr std::uint64_t midpoint_window = 4;
static_assert(midpoint_window >= product_error_units);

// Whether the quick way's product lies too near a point halfway between two
// floats for its rounding to float to be trusted.
bool near_float_midpoint(double product)
{
    const std::uint64_t below_float = std::bit_cast<std::uint64_t>(product) & below_float_mask;
    return below_float - (midpoint_bits - midpoint_window) <= 2 * midpoint_window;
}

// Plain decimals of up to fifteen characters are taken the quick way: fewer
// than sixteen digits, so their value is below 10^15 < 2^53.
constexpr int plain_length_limit = 15;

#if defined(MESHCVT_SSE2)

// The first n of sixteen byte lanes set, for n from 0 to 16.
struct LaneMasks {
    alignas(16) unsigned char lanes[17][16];
};

constexpr LaneMasks make_lane_masks()
{
    LaneMasks masks{};
    for (int n = 0; n <= 16; ++n)
        for (int lane = 0; lane < n; ++lane)
            masks.lanes[n][lane] = 0xff;
    return masks;
}

constexpr LaneMasks lane_masks = make_lane_masks();

__m128i lanes_below(int n)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lane_masks.lanes[n]));
}

// Sixteen digits, one in each byte lane from the first, as a number: pairs,
// then fours, then eights are made in all lanes at once.
std::uint64_t sixteen_digits(__m128i digits)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ten_one = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), ten_one),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), ten_one));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                          _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100'000'000 + (both >> 32);
}

// The inverse of 5^n modulo 2^64, which divides an exact multiple of 5^n by
// 5^n with one multiplication; for n from 0 to 16.
constexpr std::uint64_t inverse_modulo_2_64(std::uint64_t odd)
{
    std::uint64_t inverse = odd;  // right in its lowest 3 bits; each step doubles that
    for (int step = 0; step < 5; ++step)
        inverse *= 2 - odd * inverse;
    return inverse;
}

struct InversePowersOfFive {
    std::uint64_t values[17];
};

constexpr InversePowersOfFive make_inverse_powers_of_five()
{
    InversePowersOfFive inverses{};
    std::uint64_t power = 1;
    for (int n = 0; n <= 16; ++n, power *= 5)
        inverses.values[n] = inverse_modulo_2_64(power);
    return inverses;
}

constexpr InversePowersOfFive inverse_powers_of_five = make_inverse_powers_of_five();
static_assert(inverse_powers_of_five.values[16] * 152587890625 == 1);

// n / 10^zeros for an n that ends in that many zeros, 0 to 16 of them.
std::uint64_t without_trailing_zeros(std::uint64_t n, int zeros)
{
    assert(zeros >= 0 && zeros <= 16);
    return (n >> zeros) * inverse_powers_of_five.values[zeros];
}

#endif

// Scans the number at hand when it is the common kind, a plain decimal ended
// by a blank or the end of the line and wholly in this part of it; false,
// having moved nothing, for any other kind: scan_any_number takes those.
//
// The sixteen characters at hand are classified at once, so that where the
// number ends, and the next one starts, is known after a few operations
// rather than after the digits are read one run after the other.
bool scan_short_number(LineText& line, float& value)
{
    const char* p = line.next;
    const int length = lowest_set_bit(classify_number_bytes(p).ends | 1u << 16);
    // Tested without branches: which number ends a line is hard to predict.
    const bool might_go_on = (p + length == line.end) & (line.more != nullptr);
    if (might_go_on || !plain_decimal_to_float(p, length, value))
        return false;
    line.next = p + length;
    return true;
}

}  // namespace

#if defined(MESHCVT_SSE2)

namespace {

// The plain decimal in the sixteen `chars` loaded from `token`, of `length`
// characters, 0 to 15: as plain_decimal_to_float. Inlined where it is used,
// in the scan of every number.
[[gnu::always_inline]] inline bool plain_chars_to_float(__m128i chars, const char* token,
                                                        int length, float& value)
{
    const __m128i values = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i digit_lanes = _mm_and_si128(below(values, 10), lanes_below(length));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(digit_lanes));
    const unsigned in_token = (1u << length) - 1;
    const auto points =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('.')))) &
        in_token;
    const bool negative = *token == '-';
    const auto sign = static_cast<unsigned>(negative | (*token == '+'));
    // Digits, one point at the most and a sign first, and a digit at least.
    if (((digits | points | sign) != in_token) | ((points & (points - 1)) != 0) | (digits == 0))
        return false;

    // The digits, the point left out, as one number with a digit in each of
    // sixteen places; the places after the last digit hold zeros.
    const int point = lowest_set_bit(points | 1u << 16);
    const __m128i digit_values = _mm_and_si128(values, digit_lanes);
    const __m128i closed_up =
        _mm_or_si128(_mm_and_si128(digit_values, lanes_below(point)),
                     _mm_andnot_si128(lanes_below(point), _mm_srli_si128(digit_values, 1)));
    const int has_point = points != 0;
    const int fraction_length = has_point ? length - 1 - point : 0;
    // The number is places * 10^-scale, and scale is at most 16: the
    // decimals fill at most the places after the first.
    const std::uint64_t places = sixteen_digits(closed_up);
    const int zeros = 16 - length + has_point;
    const int scale = zeros + fraction_length;
    assert(scale >= 0 && scale <= decimals_limit);
    const double product =
        static_cast<double>(static_cast<std::int64_t>(places)) * reciprocal_powers_of_ten[scale];
    float magnitude = static_cast<float>(product);
    if (near_float_midpoint(product) &&
        !quick_decimal_to_float(without_trailing_zeros(places, zeros), -fraction_length, magnitude))
        return false;
    value = with_sign(magnitude, negative);
    return true;
}

}  // namespace

bool plain_decimal_to_float(const char* token, int length, float& value)
{
    return length <= plain_length_limit &&
           plain_chars_to_float(_mm_loadu_si128(reinterpret_cast<const __m128i*>(token)), token,
                                length, value);
}

const char* scan_plain_number(const char* p, float& value)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int length = lowest_set_bit(bits(below(chars, '!')) | 1u << 16);
    if (length > plain_length_limit || !plain_chars_to_float(chars, p, length, value))
        return nullptr;
    return p + length;
}

#else

namespace {

// The value of the `length` digits at `p`, 0 to 7 of them.
std::uint64_t digit_run_value(const char* p, int length)
{
    assert(length >= 0 && length <= 7);
    // The digits move to the top of the word; zeros fill in before them.
    std::uint64_t digits = (load_eight(p) - 0x3030303030303030) << (8 * (7 - length)) << 8;
    digits = digits * 10 + (digits >> 8);  // pairs of digits
    return (((digits & 0x000000ff000000ff) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000ff000000ff) * (1 + (10000ULL << 32)))) >>
           32;
}

// 10^length for a run of `length` digits, 0 to 7.
constexpr std::uint64_t digit_run_scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// mantissa * 10^-decimals as the nearest float, for mantissa below 2^53 and
// at most sixteen decimals: the product by the rounded reciprocal where that
// is provably right, else the exact way.
bool short_decimal_to_float(std::uint64_t mantissa, int decimals, float& value)
{
    assert(mantissa < (std::uint64_t{1} << 53) && decimals >= 0 && decimals <= decimals_limit);
    const double product = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    if (near_float_midpoint(product))
        return quick_decimal_to_float(mantissa, -decimals, value);
    value = static_cast<float>(product);
    return true;
}

}  // namespace

bool plain_decimal_to_float(const char* token, int length, float& value)
{
    if (length > plain_length_limit)
        return false;
    const unsigned digits = classify_number_bytes(token).digits & ((1u << length) - 1);
    const bool negative = *token == '-';
    const int sign = (*token == '-') | (*token == '+');
    // ~digits has its bits from `length` up set, so none of these is zero.
    const int integer_length = lowest_set_bit(~digits >> sign);
    const int point = sign + integer_length;
    const int has_point = (point < length) & (token[point] == '.');
    const int fraction_length = lowest_set_bit(~digits >> (point + 1)) * has_point;
    if ((point + has_point + fraction_length != length) | (integer_length + fraction_length == 0) |
        (integer_length > 7) | (fraction_length > 7))
        return false;

    const std::uint64_t mantissa =
        digit_run_value(token + sign, integer_length) * digit_run_scale[fraction_length] +
        digit_run_value(token + point + 1, fraction_length);
    float magnitude = 0.0f;
    if (!short_decimal_to_float(mantissa, fraction_length, magnitude))
        return false;
    value = with_sign(magnitude, negative);
    return true;
}

const char* scan_plain_number(const char* p, float& value)
{
    const int length = lowest_set_bit(classify_number_bytes(p).ends | 1u << 16);
    return plain_decimal_to_float(p, length, value) ? p + length : nullptr;
}

#endif

bool scan_number(LineText& line, float& value)
{
    return scan_short_number(line, value) || scan_any_number(line, value);
}
