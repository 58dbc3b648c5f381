// The exact stage of reading numbers: a decimal of any length rounded to the
// nearest float, ties to even, subnormals included. Two methods: Clinger's
// fast path, one correctly rounded double operation, where it can tell; else
// the standard library's from_chars on the significant digits.
#pragma once

#include <bit>
#include <cstdint>

namespace meshcvt::core {

// A value exactly halfway between two floats has at most 112 significant
// digits, so digits beyond 120 cannot change the rounding, as long as it is
// known whether any of them was non-zero.
constexpr int kept_digit_limit = 120;

// A non-negative decimal number as scanned: its first significant `digits`
// times ten to `exponent`, plus a little more when `dropped_nonzero`.
struct DecimalDigits {
    int digit_count;
    bool dropped_nonzero;
    long long exponent;
    std::uint64_t mantissa;  // the digits as an integer, while there are at most 19
    char digits[kept_digit_limit];
};

// Up to this many digits, the kept digits are also gathered in `mantissa`.
constexpr int mantissa_digit_limit = 19;

// The nearest float to `number`, ties to even. A value that rounds beyond
// the largest float is an infinity; one of half the smallest subnormal or
// less is zero.
float round_decimal_digits(const DecimalDigits& number);

// mantissa * 10^exponent as the nearest float, by Clinger's fast path: for a
// mantissa up to 2^53 and an exponent within +-22, one correctly rounded
// double operation on exact operands, then a rounding to float that is
// right too unless the double landed exactly halfway between two floats.
// False, `value` untouched, where this method cannot tell.
bool clinger_fast_path(std::uint64_t mantissa, long long exponent, float& value);

// The 29 bits of a double below float precision, and what they hold at a
// point halfway between two normal floats: a one followed by zeros.
constexpr std::uint64_t below_float_mask = 0x1fffffff;
constexpr std::uint64_t midpoint_bits = 0x10000000;

// The magnitude with the sign set by its bit: the sign of a coordinate
// follows no pattern, and a branch on it would be mispredicted half the time.
inline float with_sign(float magnitude, bool negative)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) |
                                static_cast<std::uint32_t>(negative) << 31);
}

}  // namespace meshcvt::core
