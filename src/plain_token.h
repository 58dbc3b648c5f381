// The quick stage's reading of one token, which every vector path takes:
// the constants of its method, and the token read from its sixteen bytes
// with SSE2 on x86-64, else with 64-bit words. Included by each path's file
// before its MESHCVT_BEGIN_TARGET, so compiled for the build's own target,
// in a copy of that file's own (a namespace of its own) that the path's
// loop takes inline as the compiler sees fit for that path.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "exact_decimal.h"
#include "number_bytes.h"
#include "vector_paths.h"

namespace meshcvt::core {
namespace {

// 10^-n rounded to the nearest double, for 0 to 16.
constexpr double reciprocal_powers_of_ten[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,
                                               1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                               1e-12, 1e-13, 1e-14, 1e-15, 1e-16};
constexpr int decimals_limit = 16;

// This stage multiplies the digits, as a double, by 10^-n rounded to a
// double. Three roundings, each within half a unit in the last place (of
// the digits, when they need more than 53 bits; of 10^-n; of the product),
// keep the product within this many units of the exact value...
constexpr std::uint64_t product_error_units = 3;
// ...so it rounds to float as the exact value does unless it lies within
// this many units of a point halfway between two floats.
constexpr std::uint64_t midpoint_window = 4;
static_assert(midpoint_window >= product_error_units);

// Whether the product lies too near a point halfway between two
// floats for its rounding to float to be trusted.
inline bool near_float_midpoint(double product)
{
    const std::uint64_t below_float = std::bit_cast<std::uint64_t>(product) & below_float_mask;
    return below_float - (midpoint_bits - midpoint_window) <= 2 * midpoint_window;
}

// Plain decimals of up to fifteen characters are read here: fewer
// than sixteen digits, so their value is below 10^15 < 2^53.
constexpr int plain_length_limit = 15;

// After a number that ended at `end`: whether another may follow, one blank
// on, and where the scan stands, there or at `end`.
inline bool another_follows(const char* end, const char*& next)
{
    const bool follows = *end == ' ' && end[1] > ' ';
    next = end + follows;
    return follows;
}

// ======== SSE2 ========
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

inline __m128i lanes_below(int n)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lane_masks.lanes[n]));
}

// Sixteen digits, one in each byte lane from the first, as a number: pairs,
// then fours, then eights are made in all lanes at once.
inline std::uint64_t sixteen_digits(__m128i digits)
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
inline std::uint64_t without_trailing_zeros(std::uint64_t n, int zeros)
{
    assert(zeros >= 0 && zeros <= 16);
    return (n >> zeros) * inverse_powers_of_five.values[zeros];
}

// The plain decimal in the sixteen `chars` loaded from `token`, of `length`
// characters, 0 to 15: as parse_plain_decimal. Inlined where it is used,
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
        !clinger_fast_path(without_trailing_zeros(places, zeros), -fraction_length, magnitude))
        return false;
    value = with_sign(magnitude, negative);
    return true;
}

// parse_plain_decimal's reading.
inline bool read_plain_token(const char* token, int length, float& value)
{
    return length <= plain_length_limit &&
           plain_chars_to_float(_mm_loadu_si128(reinterpret_cast<const __m128i*>(token)), token,
                                length, value);
}

// The token at `p` read as scan_plain_decimals reads each: its end, or null.
[[gnu::always_inline]] inline const char* scan_plain_token(const char* p, float& value)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int length = lowest_set_bit(lane_bits(below(chars, '!')) | 1u << 16);
    if (length > plain_length_limit || !plain_chars_to_float(chars, p, length, value))
        return nullptr;
    return p + length;
}

// ======== 64-bit words ========
#else

// The value of the `length` digits at `p`, 0 to 7 of them.
inline std::uint64_t digit_run_value(const char* p, int length)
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
inline bool reciprocal_fast_path(std::uint64_t mantissa, int decimals, float& value)
{
    assert(mantissa < (std::uint64_t{1} << 53) && decimals >= 0 && decimals <= decimals_limit);
    const double product = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    if (near_float_midpoint(product))
        return clinger_fast_path(mantissa, -decimals, value);
    value = static_cast<float>(product);
    return true;
}

// parse_plain_decimal's reading.
inline bool read_plain_token(const char* token, int length, float& value)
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
    if (!reciprocal_fast_path(mantissa, fraction_length, magnitude))
        return false;
    value = with_sign(magnitude, negative);
    return true;
}

// The token at `p` read as scan_plain_decimals reads each: its end, or null.
inline const char* scan_plain_token(const char* p, float& value)
{
    const int length = lowest_set_bit(classify_number_bytes(p).ends | 1u << 16);
    return read_plain_token(p, length, value) ? p + length : nullptr;
}

#endif

}  // namespace
}  // namespace meshcvt::core
