// The AVX2 path of the number reader: four numbers a step, their digits
// read two tokens to a register.
#include "plain_decimal.h"

#if defined(MESHCVT_SSE2)

#include <cstdint>

#include "plain_token.h"

MESHCVT_BEGIN_TARGET(MESHCVT_AVX2_TARGET)

#include "four_tokens.h"
#include "plain_decimal_run.h"

namespace meshcvt::core {

namespace {

// The sixteen bytes at `low` in the lower half, those at `high` in the upper.
inline __m256i two_loads(const void* low, const void* high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

inline std::uint32_t ends_of_32(__m256i chars)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(0x80 + '!'));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, _mm256_xor_si256(chars, flip))));
}

inline std::uint32_t blanks_of_32(__m256i chars)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8(' '))));
}

inline SeparatorBits separator_bits(const char* p)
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

inline __m256i sixteen_digits_in_halves(__m256i digits)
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

inline TokenPair read_token_pair(const char* low, const char* high, int low_length, int high_length)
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
inline __m256i gather_halves(__m256i low, __m256i high)
{
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(low, high), 0b11'01'10'00);
}

// Whole numbers below 2^64 as the nearest doubles, ties to even, as the
// processor's one conversion rounds them: both halves convert exactly, and
// their sum rounds once.
inline __m256d to_doubles(__m256i numbers)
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
inline bool any_near_float_midpoint(__m256d products)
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

// Four tokens at `p`, one blank apart, read as four calls of
// scan_plain_token read them, all at once. 64 bytes from `p` may be read.
// Returns the end of the fourth, or null, `values` untouched, when any of
// the four is declined or another blank than one ' ' stands between two.
[[gnu::always_inline]] inline const char* scan_four_plain_decimals(const char* p, float values[4])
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

}  // namespace

int scan_plain_decimals_avx2(const char* p, float* values, int room, const char*& next)
{
    return scan_plain_decimal_run<scan_four_plain_decimals>(p, values, room, next);
}

}  // namespace meshcvt::core

MESHCVT_END_TARGET

namespace meshcvt::core {

// Compiled for the build's own target: it runs on any processor.
bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace meshcvt::core

#endif
