#include "plain_decimal.h"

#include <bit>
#include <cassert>
#include <cstdint>

#include "exact_decimal.h"
#include "number_bytes.h"

namespace meshcvt::core {

namespace {

// 10^-n rounded to the nearest double, for 0 to 16.
constexpr double reciprocal_powers_of_ten[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,
                                               1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                               1e-12, 1e-13, 1e-14, 1e-15, 1e-16};
[[maybe_unused]] constexpr int decimals_limit = 16;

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
bool near_float_midpoint(double product)
{
    const std::uint64_t below_float = std::bit_cast<std::uint64_t>(product) & below_float_mask;
    return below_float - (midpoint_bits - midpoint_window) <= 2 * midpoint_window;
}

// Plain decimals of up to fifteen characters are read here: fewer
// than sixteen digits, so their value is below 10^15 < 2^53.
constexpr int plain_length_limit = 15;

}  // namespace

// ======== SSE2 ========
#if defined(MESHCVT_SSE2)

namespace {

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

}  // namespace

bool parse_plain_decimal(const char* token, int length, float& value)
{
    return length <= plain_length_limit &&
           plain_chars_to_float(_mm_loadu_si128(reinterpret_cast<const __m128i*>(token)), token,
                                length, value);
}

namespace {

// The token at `p` read as scan_plain_decimals reads each: its end, or null.
[[gnu::always_inline]] inline const char* scan_plain_chars(const char* p, float& value)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int length = lowest_set_bit(lane_bits(below(chars, '!')) | 1u << 16);
    if (length > plain_length_limit || !plain_chars_to_float(chars, p, length, value))
        return nullptr;
    return p + length;
}

}  // namespace

// ======== AVX2: four numbers a step ========

namespace {

// The sixteen bytes at `low` in the lower half, those at `high` in the upper.
MESHCVT_AVX2 inline __m256i two_loads(const void* low, const void* high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// One bit for each of the 64 bytes at `p` that is at or below ' ', and one
// for each that is a blank.
struct SeparatorBits {
    std::uint64_t ends;
    std::uint64_t blanks;
};

MESHCVT_AVX2 inline std::uint32_t ends_of_32(__m256i chars)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(0x80 + '!'));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, _mm256_xor_si256(chars, flip))));
}

MESHCVT_AVX2 inline std::uint32_t blanks_of_32(__m256i chars)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8(' '))));
}

MESHCVT_AVX2 inline SeparatorBits separator_bits(const char* p)
{
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return {ends_of_32(first) | std::uint64_t{ends_of_32(second)} << 32,
            blanks_of_32(first) | std::uint64_t{blanks_of_32(second)} << 32};
}

// Two tokens, one in each half of `chars`, with their lengths (1 to 15):
// their digits closed up as in plain_chars_to_float, each half's number of
// places in its lower 64 bits; their scales; and whether either is not a
// plain decimal.
struct TokenPair {
    __m256i places;
    __m256i minus;  // bytes that are '-'
    int scales[2];
    bool declined;
};

MESHCVT_AVX2 inline __m256i sixteen_digits_in_halves(__m256i digits)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ten_one = _mm256_set1_epi32(1 << 16 | 10);
    const __m256i pairs =
        _mm256_packs_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(digits, zero), ten_one),
                           _mm256_madd_epi16(_mm256_unpackhi_epi8(digits, zero), ten_one));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(1 << 16 | 100));
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), _mm256_set1_epi32(1 << 16 | 10000));
    return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100'000'000)),
                            _mm256_srli_epi64(eights, 32));
}

MESHCVT_AVX2 inline TokenPair read_token_pair(const char* low, const char* high, int low_length,
                                              int high_length)
{
    const __m256i chars = two_loads(low, high);
    const __m256i in_token = two_loads(lane_masks.lanes[low_length], lane_masks.lanes[high_length]);
    const __m256i values = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
    const __m256i digit_lanes = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values), in_token);
    const __m256i minus = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('-'));
    const __m256i signs = _mm256_or_si256(minus, _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('+')));
    const auto in = static_cast<unsigned>(_mm256_movemask_epi8(in_token));
    const auto digits = static_cast<unsigned>(_mm256_movemask_epi8(digit_lanes));
    const auto points = static_cast<unsigned>(
                            _mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('.')))) &
                        in;
    const auto sign_bits =  // of the first byte of each half
        static_cast<unsigned>(_mm256_movemask_epi8(signs)) & 0x00010001u;
    const unsigned low_points = points & 0xffff;
    const unsigned high_points = points >> 16;
    // As plain_chars_to_float: digits, one point at the most and a sign
    // first, and a digit at least, in each.
    const bool declined =
        ((digits | points | sign_bits) != in) | ((low_points & (low_points - 1)) != 0) |
        ((high_points & (high_points - 1)) != 0) | ((digits & 0xffff) == 0) | ((digits >> 16) == 0);
    // Where each token's point stands, or its end when it has none.
    const int low_point = lowest_set_bit(low_points | 1u << low_length);
    const int high_point = lowest_set_bit(high_points | 1u << high_length);
    const __m256i before_point =
        two_loads(lane_masks.lanes[low_point], lane_masks.lanes[high_point]);
    const __m256i digit_values = _mm256_and_si256(values, digit_lanes);
    const __m256i closed_up =
        _mm256_or_si256(_mm256_and_si256(digit_values, before_point),
                        _mm256_andnot_si256(before_point, _mm256_srli_si256(digit_values, 1)));
    // places * 10^-scale: the places from the point, or the end, are decimals.
    return {
        sixteen_digits_in_halves(closed_up), minus, {16 - low_point, 16 - high_point}, declined};
}

// The lower 64 bits of each half of `low` and of `high`, in one register:
// the first pair's two, then the second pair's.
MESHCVT_AVX2 inline __m256i gather_halves(__m256i low, __m256i high)
{
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(low, high), 0b11'01'10'00);
}

// Whole numbers below 2^64 as the nearest doubles, ties to even, as the
// processor's one conversion rounds them: both halves convert exactly, and
// their sum rounds once.
MESHCVT_AVX2 inline __m256d to_doubles(__m256i numbers)
{
    const __m256d two_to_84 = _mm256_set1_pd(19342813113834066795298816.0);
    const __m256d two_to_52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i high_part =
        _mm256_or_si256(_mm256_srli_epi64(numbers, 32), _mm256_castpd_si256(two_to_84));
    const __m256i low_part =
        _mm256_blend_epi32(numbers, _mm256_castpd_si256(two_to_52), 0b10101010);
    const __m256d high =
        _mm256_sub_pd(_mm256_castsi256_pd(high_part), _mm256_add_pd(two_to_84, two_to_52));
    return _mm256_add_pd(high, _mm256_castsi256_pd(low_part));
}

// Whether any of the four products lies too near a point halfway between two
// floats, as near_float_midpoint tells for one.
MESHCVT_AVX2 inline bool any_near_float_midpoint(__m256d products)
{
    const __m256i below_float =
        _mm256_and_si256(_mm256_castpd_si256(products),
                         _mm256_set1_epi64x(static_cast<long long>(below_float_mask)));
    const __m256i from_window = _mm256_sub_epi64(
        below_float, _mm256_set1_epi64x(static_cast<long long>(midpoint_bits - midpoint_window)));
    const __m256i in_window = _mm256_andnot_si256(
        _mm256_cmpgt_epi64(_mm256_setzero_si256(), from_window),
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(2 * midpoint_window + 1)),
                           from_window));
    return _mm256_movemask_epi8(in_window) != 0;
}

// Where the first four tokens in 64 bytes end, from the bytes' separator
// bits: `ends` their ends, `lengths` their lengths; `plain` when one blank
// stands between each and the next and none is longer than a plain decimal.
struct FourEnds {
    int ends[4];
    int lengths[4];
    bool plain;
};

MESHCVT_AVX2 inline FourEnds four_token_ends(SeparatorBits bits)
{
    FourEnds found{};
    std::uint64_t fourth_on = bits.ends;  // the ends from the fourth token's on
    for (int i = 0; i < 4; ++i) {
        found.ends[i] = static_cast<int>(_tzcnt_u64(fourth_on));
        if (i < 3)
            fourth_on = _blsr_u64(fourth_on);
    }
    const std::uint64_t separators = bits.ends ^ fourth_on;
    found.lengths[0] = found.ends[0];
    for (int i = 1; i < 4; ++i)
        found.lengths[i] = found.ends[i] - found.ends[i - 1] - 1;
    found.plain =
        ((separators & ~bits.blanks) | (separators << 1 & bits.ends)) == 0 &&
        static_cast<unsigned>(found.lengths[0] | found.lengths[1] | found.lengths[2] |
                              found.lengths[3]) <= static_cast<unsigned>(plain_length_limit);
    return found;
}

// Four tokens at `p`, one blank apart, read as four calls of
// scan_plain_chars read them, all at once. 64 bytes from `p` may be read.
// Returns the end of the fourth, or null, `values` untouched, when any of
// the four is declined or another blank than one ' ' stands between two.
[[gnu::always_inline]] MESHCVT_AVX2 inline const char* scan_four_plain_decimals(const char* p,
                                                                                float values[4])
{
    const FourEnds found = four_token_ends(separator_bits(p));
    if (!found.plain)
        return nullptr;
    const int* const ends = found.ends;
    const int* const lengths = found.lengths;
    const TokenPair first = read_token_pair(p, p + ends[0] + 1, lengths[0], lengths[1]);
    const TokenPair second =
        read_token_pair(p + ends[1] + 1, p + ends[2] + 1, lengths[2], lengths[3]);
    if (first.declined | second.declined)
        return nullptr;
    const __m256d reciprocals = _mm256_setr_pd(
        reciprocal_powers_of_ten[first.scales[0]], reciprocal_powers_of_ten[first.scales[1]],
        reciprocal_powers_of_ten[second.scales[0]], reciprocal_powers_of_ten[second.scales[1]]);
    const __m256d products =
        _mm256_mul_pd(to_doubles(gather_halves(first.places, second.places)), reciprocals);
    if (any_near_float_midpoint(products))
        return nullptr;
    // The sign goes on before the rounding to float, which is symmetric.
    const __m256i signs = _mm256_slli_epi64(gather_halves(first.minus, second.minus), 63);
    _mm_storeu_ps(values, _mm256_cvtpd_ps(_mm256_xor_pd(products, _mm256_castsi256_pd(signs))));
    return p + ends[3];
}

// ======== AVX-512: the four in one register ========
//
// The same reading as the AVX2 step, four tokens in the four 128-bit lanes
// of one register, with the lanes' bytes told apart by 64-bit masks: 16
// bits for each lane, of which a token (15 bytes at most) never reaches the
// top one.

// Full masks for the operations below: GCC 12's unmasked forms of them start
// from an undefined register, which it warns of when it inlines them across
// files; the masked forms with every lane set are the same instructions.
constexpr __mmask8 all_8 = 0xff;
constexpr __mmask16 all_16 = 0xffff;
constexpr __mmask32 all_32 = 0xffffffff;
constexpr __mmask64 all_64 = ~__mmask64{0};

// The lower half of each 128-bit lane, among eight 64-bit ones.
constexpr __mmask8 lower_halves = 0x55;

// 10^-(16 - n) for n bytes before a token's point (or its end), 0 to 15.
struct ReciprocalsByPoint {
    double values[16];
};

constexpr ReciprocalsByPoint make_reciprocals_by_point()
{
    ReciprocalsByPoint by_point{};
    for (int n = 0; n < 16; ++n)
        by_point.values[n] = reciprocal_powers_of_ten[16 - n];
    return by_point;
}

constexpr ReciprocalsByPoint reciprocals_by_point_table = make_reciprocals_by_point();
constexpr const double* reciprocals_by_point = reciprocals_by_point_table.values;

// The first bit of each lane's 16, and the top one.
constexpr std::uint64_t lane_firsts = 0x0001000100010001;
constexpr std::uint64_t lane_tops = 0x8000800080008000;

// The sixteen bytes at each of `starts`, one in each lane.
MESHCVT_AVX512 inline __m512i four_loads(const char* const starts[4])
{
    __m512i chars = _mm512_maskz_broadcast_i32x4(
        all_16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts[0])));
    chars = _mm512_mask_inserti32x4(
        chars, all_16, chars, _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts[1])), 1);
    chars = _mm512_mask_inserti32x4(
        chars, all_16, chars, _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts[2])), 2);
    return _mm512_mask_inserti32x4(chars, all_16, chars,
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts[3])), 3);
}

// The first n_i bits of lane i, for four lengths of 0 to 15.
MESHCVT_AVX512 inline std::uint64_t first_bits_of_lanes(const int lengths[4])
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(lengths[i])) << (16 * i);
    return bits;
}

// Each lane's sixteen digits as a number in its lower 64 bits, as
// sixteen_digits_in_halves makes them.
MESHCVT_AVX512 inline __m512i sixteen_digits_in_lanes(__m512i digits)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i ten_one = _mm512_set1_epi32(1 << 16 | 10);
    const __m512i pairs = _mm512_maskz_packs_epi32(
        all_32, _mm512_madd_epi16(_mm512_maskz_unpacklo_epi8(all_64, digits, zero), ten_one),
        _mm512_madd_epi16(_mm512_maskz_unpackhi_epi8(all_64, digits, zero), ten_one));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(1 << 16 | 100));
    const __m512i eights = _mm512_madd_epi16(_mm512_maskz_packs_epi32(all_32, fours, fours),
                                             _mm512_set1_epi32(1 << 16 | 10000));
    return _mm512_add_epi64(_mm512_maskz_mul_epu32(all_8, eights, _mm512_set1_epi64(100'000'000)),
                            _mm512_maskz_srli_epi64(all_8, eights, 32));
}

// The four tokens at `starts`, of `lengths` 0 to 15, as four calls of
// scan_plain_chars read them: their values in `values`, or false, `values`
// untouched, when any is declined or too near a midpoint.
[[gnu::always_inline]] MESHCVT_AVX512 inline bool
read_four_tokens(const char* const starts[4], const int lengths[4], float values[4])
{
    const __m512i chars = four_loads(starts);
    const std::uint64_t in = first_bits_of_lanes(lengths);
    const __m512i digit_values = _mm512_sub_epi8(chars, _mm512_set1_epi8('0'));
    const std::uint64_t digits = _mm512_mask_cmple_epu8_mask(in, digit_values, _mm512_set1_epi8(9));
    const std::uint64_t points = _mm512_mask_cmpeq_epi8_mask(in, chars, _mm512_set1_epi8('.'));
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(chars, _mm512_set1_epi8('-')) & lane_firsts;
    const std::uint64_t plus = _mm512_cmpeq_epi8_mask(chars, _mm512_set1_epi8('+')) & lane_firsts;
    // As plain_chars_to_float, in each lane: digits, one point at the most
    // and a sign first, and a digit at least. With each lane's top bit set,
    // taking away its first bit clears its lowest point without a borrow
    // from the next lane, and adding all but the top bit carries into the
    // top bit exactly when the lane has a digit.
    const std::uint64_t marked_points = points | lane_tops;
    const std::uint64_t second_points = marked_points & (marked_points - lane_firsts) & ~lane_tops;
    const bool has_digits = ((digits + ~lane_tops) & lane_tops) == lane_tops;
    if (((digits | points | minus | plus) != in) | (second_points != 0) | !has_digits)
        return false;
    // Each token's point, or its end when it has none; the bytes before it
    // keep their places, the digits after it close up.
    const std::uint64_t stops = points | (in + lane_firsts);
    const std::uint64_t before_stops = (stops - lane_firsts) & ~stops;
    const __m512i digits_only = _mm512_maskz_mov_epi8(digits, digit_values);
    const __m512i closed_up =
        _mm512_mask_mov_epi8(_mm512_bsrli_epi128(digits_only, 1), before_stops, digits_only);
    // places * 10^-scale for each, in the lower 64 bits of its lane: the
    // scale is 16 less the bytes before the point, counted in the lane.
    const __m512i before_counts = _mm512_sad_epu8(
        _mm512_maskz_mov_epi8(before_stops, _mm512_set1_epi8(1)), _mm512_setzero_si512());
    const __m512i points_at =
        _mm512_add_epi64(before_counts, _mm512_bsrli_epi128(before_counts, 8));
    const __m512d reciprocals =
        _mm512_maskz_permutex2var_pd(all_8, _mm512_loadu_pd(reciprocals_by_point), points_at,
                                     _mm512_loadu_pd(reciprocals_by_point + 8));
    const __m512d products = _mm512_mul_pd(
        _mm512_maskz_cvtepu64_pd(all_8, sixteen_digits_in_lanes(closed_up)), reciprocals);
    // As near_float_midpoint, for the four lower halves.
    const __m512i below_float = _mm512_and_si512(
        _mm512_castpd_si512(products), _mm512_set1_epi64(static_cast<long long>(below_float_mask)));
    const __m512i from_window = _mm512_sub_epi64(
        below_float, _mm512_set1_epi64(static_cast<long long>(midpoint_bits - midpoint_window)));
    if (_mm512_mask_cmple_epu64_mask(lower_halves, from_window,
                                     _mm512_set1_epi64(2 * midpoint_window)) != 0)
        return false;
    // The sign goes on before the rounding to float, which is symmetric.
    const auto negative =
        static_cast<__mmask8>(_pdep_u64(_pext_u64(minus, lane_firsts), lower_halves));
    const __m512d signed_products =
        _mm512_mask_xor_pd(products, negative, products, _mm512_set1_pd(-0.0));
    _mm_storeu_ps(values, _mm256_castps256_ps128(_mm256_maskz_compress_ps(
                              lower_halves, _mm512_maskz_cvtpd_ps(all_8, signed_products))));
    return true;
}

// scan_four_plain_decimals with AVX-512.
[[gnu::always_inline]] MESHCVT_AVX512 inline const char*
scan_four_plain_decimals_avx512(const char* p, float values[4])
{
    const __m512i chars = _mm512_loadu_si512(p);
    const SeparatorBits bits{_mm512_cmple_epu8_mask(chars, _mm512_set1_epi8(' ')),
                             _mm512_cmpeq_epi8_mask(chars, _mm512_set1_epi8(' '))};
    const FourEnds found = four_token_ends(bits);
    if (!found.plain)
        return nullptr;
    const char* const starts[4] = {p, p + found.ends[0] + 1, p + found.ends[1] + 1,
                                   p + found.ends[2] + 1};
    return read_four_tokens(starts, found.lengths, values) ? p + found.ends[3] : nullptr;
}

}  // namespace

// ======== 64-bit words ========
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
bool reciprocal_fast_path(std::uint64_t mantissa, int decimals, float& value)
{
    assert(mantissa < (std::uint64_t{1} << 53) && decimals >= 0 && decimals <= decimals_limit);
    const double product = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    if (near_float_midpoint(product))
        return clinger_fast_path(mantissa, -decimals, value);
    value = static_cast<float>(product);
    return true;
}

}  // namespace

bool parse_plain_decimal(const char* token, int length, float& value)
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

namespace {

inline const char* scan_plain_chars(const char* p, float& value)
{
    const int length = lowest_set_bit(classify_number_bytes(p).ends | 1u << 16);
    return parse_plain_decimal(p, length, value) ? p + length : nullptr;
}

}  // namespace

#endif

// ======== Numbers one blank apart, on every path ========

namespace {

// After a number that ended at `end`: whether another may follow, one blank
// on, and where the scan stands, there or at `end`.
inline bool another_follows(const char* end, const char*& next)
{
    const bool follows = *end == ' ' && end[1] > ' ';
    next = end + follows;
    return follows;
}

int scan_plain_decimals_baseline(const char* p, float* values, int room, const char*& next)
{
    next = p;
    int count = 0;
    while (count < room) {
        const char* const end = scan_plain_chars(next, values[count]);
        if (end == nullptr)
            break;
        ++count;
        if (!another_follows(end, next))
            break;
    }
    return count;
}

#if defined(MESHCVT_SSE2)
MESHCVT_AVX2 int scan_plain_decimals_avx2(const char* p, float* values, int room, const char*& next)
{
    next = p;
    int count = 0;
    while (count < room) {
        int read = 4;
        const char* end =
            count + 4 <= room ? scan_four_plain_decimals(next, values + count) : nullptr;
        if (end == nullptr) {
            read = 1;
            end = scan_plain_chars(next, values[count]);
        }
        if (end == nullptr)
            break;
        count += read;
        if (!another_follows(end, next))
            break;
    }
    return count;
}

// The same loop with the AVX-512 step. It is written out again because a
// function compiled for AVX2 alone cannot take the AVX-512 step inline,
// nor can one loop for both take either.
MESHCVT_AVX512 int scan_plain_decimals_avx512(const char* p, float* values, int room,
                                              const char*& next)
{
    next = p;
    int count = 0;
    while (count < room) {
        int read = 4;
        const char* end =
            count + 4 <= room ? scan_four_plain_decimals_avx512(next, values + count) : nullptr;
        if (end == nullptr) {
            read = 1;
            end = scan_plain_chars(next, values[count]);
        }
        if (end == nullptr)
            break;
        count += read;
        if (!another_follows(end, next))
            break;
    }
    return count;
}
#endif

}  // namespace

int scan_plain_decimals(const char* p, float* values, int room, VectorPath path, const char*& next)
{
#if defined(MESHCVT_SSE2)
    if (path == VectorPath::avx2)
        return scan_plain_decimals_avx2(p, values, room, next);
    if (path == VectorPath::avx512)
        return scan_plain_decimals_avx512(p, values, room, next);
#endif
    (void)path;
    return scan_plain_decimals_baseline(p, values, room, next);
}

}  // namespace meshcvt::core
