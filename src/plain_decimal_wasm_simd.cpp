// The WebAssembly SIMD path of the number reader, in the module built with
// 128-bit SIMD (-msimd128): four numbers a step, where the ends of the four
// come from the separators of up to 64 bytes and each token's digits are
// read in a register of its own, moved into place by a swizzle from a
// table. It takes and declines exactly what the baseline
// of this build (plain_token.h's 64-bit words) takes and declines: at most
// seven digits before the point and seven after it, multiplied by the same
// 10^-n; a product near a point halfway between two floats declines the
// step, and the baseline's one-at-a-time reading decides that token.
#include "plain_decimal.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <bit>
#include <cstdint>

#include "plain_token.h"

#include "four_tokens.h"
#include "plain_decimal_run.h"

namespace meshcvt::core {

namespace {

// One bit for each of the 64 bytes at `p` that is at or below ' ', and one
// for each that is a blank; the last sixteen only where the first 48 hold
// fewer than four ends (four numbers of a model's lines fit in 48), else
// their bits are 0, which four_token_ends never reaches.
inline SeparatorBits separator_bits(const char* p)
{
    SeparatorBits bits{0, 0};
    auto add = [&bits, p](int i) {
        const v128_t chars = wasm_v128_load(p + 16 * i);
        bits.ends |= std::uint64_t{wasm_i8x16_bitmask(wasm_u8x16_le(chars, wasm_u8x16_splat(' ')))}
                     << (16 * i);
        bits.blanks |=
            std::uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(chars, wasm_i8x16_splat(' ')))}
            << (16 * i);
    };
    add(0);
    add(1);
    add(2);
    if (std::popcount(bits.ends) < 4)
        add(3);
    return bits;
}

// Sixteen digits, one in each byte lane from the first, as a number: pairs,
// then fours, then eights are made in all lanes at once.
inline std::uint64_t sixteen_digits(v128_t digits)
{
    const v128_t ten_one = wasm_i16x8_make(10, 1, 10, 1, 10, 1, 10, 1);
    const v128_t pairs = wasm_i16x8_narrow_i32x4(
        wasm_i32x4_dot_i16x8(wasm_u16x8_extend_low_u8x16(digits), ten_one),
        wasm_i32x4_dot_i16x8(wasm_u16x8_extend_high_u8x16(digits), ten_one));
    const v128_t fours =
        wasm_i32x4_dot_i16x8(pairs, wasm_i16x8_make(100, 1, 100, 1, 100, 1, 100, 1));
    const v128_t eights =
        wasm_i32x4_dot_i16x8(wasm_i16x8_narrow_i32x4(fours, fours),
                             wasm_i16x8_make(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    return std::uint64_t{wasm_u32x4_extract_lane(eights, 0)} * 100'000'000 +
           wasm_u32x4_extract_lane(eights, 1);
}

// The most digits on either side of the point that the baseline of this
// build reads: its digit runs are of seven at most.
constexpr int run_length_limit = 7;

// A swizzle (sixteen source lanes) for each length of a token, 0 to 15,
// and each place of its point in it: one load instead of the five
// operations that would make it.
struct LaneTable {
    alignas(16) std::uint8_t lanes[16][16][16];
};

// For a token of `length` bytes with its point at `point` (its length when
// it has none): the source lane of each output lane that moves its digits,
// the point left out, to the last lanes; 0x80, which a swizzle makes 0,
// for the lanes before the first.
constexpr LaneTable make_closing_swizzles()
{
    LaneTable table{};
    for (int length = 0; length < 16; ++length)
        for (int point = 0; point < 16; ++point) {
            const int places = length - (point < length ? 1 : 0);
            for (int lane = 0; lane < 16; ++lane) {
                const int closed = lane - (16 - places);
                table.lanes[length][point][lane] =
                    static_cast<std::uint8_t>(closed < 0 ? 0x80 : closed + (closed >= point));
            }
        }
    return table;
}

constexpr LaneTable closing_swizzles = make_closing_swizzles();

// The first n of sixteen byte lanes set, for n from 0 to 15.
struct LaneMasks {
    alignas(16) std::uint8_t lanes[16][16];
};

constexpr LaneMasks make_lane_masks()
{
    LaneMasks masks{};
    for (int n = 0; n < 16; ++n)
        for (int lane = 0; lane < n; ++lane)
            masks.lanes[n][lane] = 0xff;
    return masks;
}

constexpr LaneMasks lanes_below = make_lane_masks();

// The token of `length` characters (0 to 15) at `token`, 16 bytes of which
// may be read, read as the baseline's read_plain_token reads it, but for
// a product near a float midpoint, which is declined here: whether it was
// read, and then the float in `value`.
[[gnu::always_inline]] inline bool read_plain_token_simd(const char* token, int length,
                                                         float& value)
{
    const v128_t chars = wasm_v128_load(token);
    const v128_t in_token = wasm_v128_load(lanes_below.lanes[length]);
    const v128_t values = wasm_i8x16_sub(chars, wasm_i8x16_splat('0'));
    const v128_t digit_lanes = wasm_v128_and(wasm_u8x16_le(values, wasm_u8x16_splat(9)), in_token);
    const unsigned digits = wasm_i8x16_bitmask(digit_lanes);
    const unsigned in = (1u << length) - 1;
    const unsigned points = wasm_i8x16_bitmask(wasm_i8x16_eq(chars, wasm_i8x16_splat('.'))) & in;
    const bool negative = *token == '-';
    const auto sign = static_cast<unsigned>(negative | (*token == '+'));
    // Where the point stands, or the end when there is none.
    const int point = lowest_set_bit(points | 1u << length);
    const int has_point = points != 0;
    const int integer_length = point - static_cast<int>(sign);
    const int fraction_length = length - point - has_point;
    // Digits, one point at the most and a sign first, a digit at least,
    // and no more digits on either side than the baseline reads.
    if (((digits | points | sign) != in) | ((points & (points - 1)) != 0) | (digits == 0) |
        (integer_length > run_length_limit) | (fraction_length > run_length_limit))
        return false;

    // The digits, the point left out, moved to the last lanes (the sign's
    // lane, not a digit, is 0, a leading zero).
    const v128_t from = wasm_v128_load(closing_swizzles.lanes[length][point]);
    const std::uint64_t mantissa =
        sixteen_digits(wasm_i8x16_swizzle(wasm_v128_and(values, digit_lanes), from));
    // Below 10^14, so the signed conversion, the engines' quicker one, is exact.
    const double product = static_cast<double>(static_cast<std::int64_t>(mantissa)) *
                           reciprocal_powers_of_ten[fraction_length];
    if (near_float_midpoint(product))
        return false;
    value = with_sign(static_cast<float>(product), negative);
    return true;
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
    float read[4];
    bool all = true;
    for (int i = 0; i < 4; ++i)
        all &= read_plain_token_simd(i == 0 ? p : p + found.ends[i - 1] + 1, found.lengths[i],
                                     read[i]);
    if (!all)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        values[i] = read[i];
    return p + found.ends[3];
}

// The token at `p` read as scan_plain_token reads it: its end, or null.
// One whose product lies near a float midpoint is left to that reader.
[[gnu::always_inline]] inline const char* scan_one_plain_decimal(const char* p, float& value)
{
    const v128_t chars = wasm_v128_load(p);
    const int length =
        lowest_set_bit(wasm_i8x16_bitmask(wasm_u8x16_le(chars, wasm_u8x16_splat(' '))) | 1u << 16);
    if (length <= plain_length_limit && read_plain_token_simd(p, length, value))
        return p + length;
    return scan_plain_token(p, value);
}

}  // namespace

int scan_plain_decimals_wasm_simd(const char* p, float* values, int room, const char*& next)
{
    return scan_plain_decimal_run<scan_four_plain_decimals, scan_one_plain_decimal>(p, values, room,
                                                                                    next);
}

// The module that holds this path runs only on an engine that validated its
// SIMD instructions.
bool processor_has_wasm_simd() { return true; }

}  // namespace meshcvt::core

#endif
