// The AVX-512 path of the number reader: four numbers a step, as the AVX2
// path reads them, the four in one register.
#include "plain_decimal.h"

#if defined(MESHCVT_SSE2)

#include <cstdint>

#include "plain_token.h"

MESHCVT_BEGIN_TARGET(MESHCVT_AVX512_TARGET)

#include "four_tokens.h"
#include "plain_decimal_run.h"

namespace meshcvt::core {

namespace {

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
inline __m512i four_loads(const char* const starts[4])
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
inline std::uint64_t first_bits_of_lanes(const int lengths[4])
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(lengths[i])) << (16 * i);
    return bits;
}

// Each lane's sixteen digits as a number in its lower 64 bits, as
// sixteen_digits_in_halves makes them.
inline __m512i sixteen_digits_in_lanes(__m512i digits)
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
// scan_plain_token read them: their values in `values`, or false, `values`
// untouched, when any is declined or too near a midpoint.
[[gnu::always_inline]] inline bool read_four_tokens(const char* const starts[4],
                                                    const int lengths[4], float values[4])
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
[[gnu::always_inline]] inline const char* scan_four_plain_decimals(const char* p, float values[4])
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

int scan_plain_decimals_avx512(const char* p, float* values, int room, const char*& next)
{
    return scan_plain_decimal_run<scan_four_plain_decimals>(p, values, room, next);
}

}  // namespace meshcvt::core

MESHCVT_END_TARGET

namespace meshcvt::core {

// Compiled for the build's own target: it runs on any processor.
bool processor_has_avx512()
{
    __builtin_cpu_init();
    return processor_has_avx2() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

}  // namespace meshcvt::core

#endif
