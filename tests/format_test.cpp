#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "float_bits.h"
#include "float_to_fixed.h"
#include "triangle_format.h"

using namespace meshcvt::core;

namespace {

std::string formatted(float value)
{
    char text[raw_value_size];
    return std::string(text, format_raw_value(text, value));
}

std::string printf_f(float value)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(FormatRawValue, WritesFixedPointExactly)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1, "1.000000"},
        {-2.5f, "-2.500000"},
        {0.1f, "0.100000"},
        {1e5f, "100000.000000"},
        {16777216, "16777216.000000"},
        {0.0025f, "0.002500"},
        {123.456789f, "123.456787"},
        // Negative zero, and negatives that round to zero, keep their sign.
        {0, "0.000000"},
        {-0.0f, "-0.000000"},
        {-0.0000004f, "-0.000000"},
        {from_bits(0x80000001), "-0.000000"},
        // Ties go to the even last digit: 1/128 = 0.0078125, 3/128 = 0.0234375.
        {0.0078125f, "0.007812"},
        {-0.0078125f, "-0.007812"},
        {0.0234375f, "0.023438"},
        // Rounding up carries into the integer part.
        {0.9999995f, "1.000000"},
        {-1.9999996f, "-2.000000"},
        {0.0000005f, "0.000000"},  // the float is just below 5e-7
        {0.0000006f, "0.000001"},
        // Every integer digit is exact, far beyond 18 digits.
        {1e10f, "10000000000.000000"},
        {18446744073709551616.0f, "18446744073709551616.000000"},
        {1e30f, "1000000015047466219876688855040.000000"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
        {from_bits(0x7f800000), "+INF"},
        {from_bits(0xff800000), "-INF"},
        {from_bits(0x7fc00000), "+NAN"},
        {from_bits(0xffc00001), "-NAN"},
    };
    for (const auto& expected : cases)
        EXPECT_EQ(formatted(expected.value), expected.text) << std::hex << bits_of(expected.value);
}

TEST(FormatRawValue, AgreesWithPrintfOnEveryKindOfFloat)
{
    std::mt19937 random(1216);
    for (int i = 0; i < 2000000; ++i) {
        // Random bits cover huge values and subnormals; the second half
        // favours values near 1, where the six decimals matter most.
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        if (i % 2 == 1)
            bits = (bits & 0x83ffffff) | 0x38000000;
        const float value = from_bits(bits);
        if (!std::isfinite(value))
            continue;
        ASSERT_EQ(formatted(value), printf_f(value)) << std::hex << bits;
    }
}

// One RAW line as put_raw_line writes it, with a guard after its room
// that must stay untouched.
std::string written_line(const TriangleValues& triangle, bool with_colour)
{
    char line[raw_line_size + 1];
    line[raw_line_size] = '#';
    const char* const end = put_raw_line(line, triangle, with_colour);
    EXPECT_EQ(line[raw_line_size], '#');
    return std::string(line, static_cast<std::size_t>(end - line));
}

TEST(FormatRawLine, PutsTheColourFirst)
{
    const TriangleValues triangle{{1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5f, 0.25f, -0.2f}};
    EXPECT_EQ(written_line(triangle, false),
              "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
              "9.000000\r\n");
    EXPECT_EQ(written_line(triangle, true),
              "0.500000 0.250000 -0.200000 1.000000 2.000000 3.000000 4.000000 5.000000 "
              "6.000000 7.000000 8.000000 9.000000\r\n");
}

TEST(FormatRawLine, WritesTheLongestLine)
{
    TriangleValues triangle{};
    for (float& value : triangle.values)
        value = -FLT_MAX;  // 47 characters each
    const std::string value = "-340282346638528859811704183484516925440.000000";
    std::string expected = value;
    for (int i = 1; i < triangle_value_count; ++i)
        expected += " " + value;
    EXPECT_EQ(written_line(triangle, true), expected + "\r\n");
}

}  // namespace
