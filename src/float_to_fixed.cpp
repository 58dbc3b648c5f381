#include "float_to_fixed.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vector_paths.h"

namespace meshcvt::core {

// Eight characters are written as one 64-bit word, first character in the
// lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// The eight decimal digits of n, below 10^8, one in each byte of the result
// as values 0 to 9, the first (leading zeros included) in the lowest byte.
// The number is split into halves, quarters and digits in all lanes at once;
// each division by a constant is a multiplication that is exact in range.
std::uint64_t eight_digits(std::uint32_t n)
{
    assert(n < 100'000'000);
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
    assert(n >= 1000);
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
    assert(decimals < 1'000'000);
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

// n rounded to the nearest integer, ties to even, for 0 <= n < 2^52. On
// x86-64 one instruction does it, rounding as the processor's rounding mode
// says, which is to nearest, ties to even, by default and is never changed
// here. Elsewhere the sum with 2^52 has no bits below the point, and rounds
// likewise; it lies in [2^52, 2^53), so its 52 bits of mantissa are the
// integer, with no conversion (WebAssembly's takes a dozen instructions in
// V8). Its result decides the length of what follows, so it is better short
// than branchy.
std::uint64_t round_to_integer(double n)
{
    [[maybe_unused]] constexpr double two_to_52 = 4503599627370496.0;
    assert(n >= 0 && n < two_to_52);
#if defined(MESHCVT_SSE2)
    return static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(n)));
#else
    return std::bit_cast<std::uint64_t>(n + two_to_52) & ((std::uint64_t{1} << 52) - 1);
#endif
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

}  // namespace

// The usual value, a fraction, is written here; the others aside.
char* format_raw_value(char* out, float value)
{
    const float magnitude = std::fabs(value);
    if (!(magnitude < fraction_limit)) [[unlikely]]  // not-a-numbers too
        return write_unusual_value(out, value);
    *out = '-';
    out += std::signbit(value);
    const std::uint64_t millionths = round_to_integer(static_cast<double>(magnitude) * 1e6);
    const std::uint64_t integer = millionths / 1'000'000;
    const auto decimals = static_cast<std::uint32_t>(millionths - integer * 1'000'000);
    return write_decimals(write_integer(out, integer), decimals);
}

}  // namespace meshcvt::core
