#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "float_bits.h"
#include "triangle_format.h"

using namespace meshcvt::core;

namespace {

using namespace std::string_view_literals;

const float inf = from_bits(0x7f800000);
const float nan = from_bits(0x7fc00000);
const float smallest_subnormal = from_bits(0x00000001);

int scan(std::string_view text, TriangleValues& triangle) { return scan_line_text(text, triangle); }

struct ScanCase {
    std::string_view line;
    int count;
    std::vector<float> values;
};

const ScanCase scan_cases[] = {
    // Line kinds.
    {"1 2 3 4 5 6 7 8 9", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"1 2 3 4 5 6 7 8 9 0.5 0.25 1", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5f, 0.25f, 1}},
    {" \t1\t2\v3\f4 5 6 7 8 9\r", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"1 2 3 4 5 6 7 8 9 10", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"1 2 3 4 5 6 7 8 9 info", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"1 2 3 4 5 6 7 8 9 1e-1 +INF 2.5e0", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.1f, inf, 2.5f}},
    {"1 2 3 4 5 6 7 8 9.5e1 1 1 1", 12, {1, 2, 3, 4, 5, 6, 7, 8, 95, 1, 1, 1}},
    {"1 2 3 4 5 6 7 8 0x10", 9, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
    {"1,2,3,4,5,6,7,8,9", 1, {1}},
    {"1-2-3 4 5 6 7 8 9", 9, {1, -2, -3, 4, 5, 6, 7, 8, 9}},
    // Nothing to scan, or nothing that is a number.
    {"", scan_found_no_text, {}},
    {" \t\v\f\r ", scan_found_no_text, {}},
    {"cube", 0, {}},
    {"-", 0, {}},
    {"+", 0, {}},
    {".", 0, {}},
    {"-.e5", 0, {}},
    {"e5", 0, {}},
    // A NUL byte ends the line for the scan; the line is not white space.
    {"\0 1 2"sv, 0, {}},
    {" \t\0"sv, 0, {}},
    {"1 2\0 3"sv, 2, {1, 2}},
    // Shapes of numbers, and where each one stops.
    {"5. .5 -.2 +3 1e 1.5e 9e 5", 8, {5, 0.5f, -0.2f, 3, 1, 1.5f, 9, 5}},
    {"9e+-5", 2, {9, -5}},
    {"1..1 1.2.3", 4, {1, 0.1f, 1.2f, 0.3f}},
    {"2E3 2e+3 2e-3 -2E-3 007", 5, {2000, 2000, 0.002f, -0.002f, 7}},
    {"1e5 0.0025 16777217 -0 -0.0", 5, {100000, 0.0025f, 16777216, -0.0f, -0.0f}},
    // The words, in capitals and signed only.
    {"+INF -INF +NAN -NAN", 4, {inf, -inf, nan, -nan}},
    {"+INF-1 +NAN5", 4, {inf, -1, nan, 5}},
    {"+INFINITY", 1, {inf}},
    {"INF", 0, {}},
    {"NAN", 0, {}},
    {"+inf", 0, {}},
    {"-nan", 0, {}},
    {"+IN 1", 0, {}},
    {"1 +NA", 1, {1}},
    // Rounding to the nearest float, ties to even.
    {"16777217 16777219 16777218.5", 3, {16777216, 16777220, 16777218}},
    {"0.1 123.456789 -98.7654321", 3, {0.1f, 123.456789f, -98.7654321f}},
    {"3.4028235e38 340282356779733661637539395458142568447", 2, {FLT_MAX, FLT_MAX}},
    {"340282356779733661637539395458142568448 -1e39 1e99999999999999999999999",
     3,
     {inf, -inf, inf}},
    {"1.17549435e-38 1e-45 7.1e-46", 3, {FLT_MIN, smallest_subnormal, smallest_subnormal}},
    {"7e-46 -1e-50 1e-99999999999999999999 0e99999999999", 4, {0, -0.0f, 0, 0}},
};

// A line as a block of the input holds it: ended by its line feed, then
// padding, scanned the way every conversion scans it, on each vector path
// the processor has. Every path must read the same as the first.
int scan_whole(std::string_view line, TriangleValues& triangle)
{
    int count = 0;
    for (const VectorPath path : available_vector_paths()) {
        SCOPED_TRACE(vector_path_name(path));
        std::string text(line);
        text += '\n';
        text.append(line_padding, '\0');
        char* line_end = nullptr;
        TriangleValues on_path{};
        const int path_count =
            scan_whole_line(text.data(), text.data() + line.size(), on_path, line_end, path);
        EXPECT_EQ(line_end, text.data() + line.size());
        if (path == VectorPath::baseline) {
            count = path_count;
            triangle = on_path;
            continue;
        }
        EXPECT_EQ(path_count, count);
        for (int v = 0; v < std::min(count, path_count); ++v)
            EXPECT_EQ(bits_of(on_path.values[v]), bits_of(triangle.values[v])) << "value " << v;
    }
    return count;
}

// The table through both ways into the scanner: a line of any length in
// parts, and a line whole in a block.
TEST(ScanTxtLine, CountsAndValues)
{
    for (const auto& scan_with : {scan, scan_whole}) {
        for (const ScanCase& expected : scan_cases) {
            SCOPED_TRACE(testing::PrintToString(std::string(expected.line)) +
                         (scan_with == scan ? " in parts" : " whole"));
            TriangleValues triangle{};
            ASSERT_EQ(scan_with(expected.line, triangle), expected.count);
            for (std::size_t i = 0; i < expected.values.size(); ++i)
                EXPECT_EQ(bits_of(triangle.values[i]), bits_of(expected.values[i]))
                    << "value " << i;
        }
    }
}

// A line handed over in parts, as a line longer than the input buffer comes
// from a file, scans as the whole line does, whatever the parts' size: one
// character, a few, about the sixteen the scanner looks at, and the largest.
TEST(ScanTxtLine, LineInPartsScansAsWhole)
{
    for (const std::size_t part_size : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 256u}) {
        for (const ScanCase& expected : scan_cases) {
            SCOPED_TRACE(testing::PrintToString(std::string(expected.line)) + " in parts of " +
                         std::to_string(part_size));
            TextInMemory memory;
            LineText line;
            start_text_in_memory(memory, line, expected.line.data(), expected.line.size(),
                                 part_size);
            TriangleValues whole{};
            TriangleValues parts{};
            ASSERT_EQ(scan_txt_line(line, parts), scan(expected.line, whole));
            for (std::size_t i = 0; i < expected.values.size(); ++i)
                EXPECT_EQ(bits_of(parts.values[i]), bits_of(whole.values[i])) << "value " << i;
        }
    }
}

// A line whole in memory still holds the carriage returns that text mode
// drops; it scans as the line without them, wherever they stand.
TEST(ScanWholeLine, CarriageReturnsDropped)
{
    const std::string_view lines[] = {
        "1 2 3 4 5 6 7 8 9 1 1 1\r2",  "1 2 3 4 5 6 7 8 9 1 1 1\r\r2 5",
        "1 2 3 4 5 6 7 8 9 1 1 1 \r2", "1 2 3 4 5 6 7 8 9 1 1 1\r",
        "1 2 3 4 5 6 7 8 9 1 1 1\r\r", "1 2 3 4 5 6 7 8 9 1 1 1.\r5",
        "1 2 3 4 5 6 7 8 9 1 1 1e\r5", "1 2 3 4 5 6 7 8 9 1 1 -\r1",
        "1\r2 3 4 5 6 7 8 9",          "1 2 3 4 5 6 7 8 9\r0 1 1 1",
        "\r1 2 3 4 5 6 7 8 9\r",       "1 2 3 4 5 6 7 8 \r 9",
    };
    for (const std::string_view line : lines) {
        SCOPED_TRACE(testing::PrintToString(std::string(line)));
        TriangleValues whole{};
        const int count = scan_whole(line, whole);
        std::string without(line);
        without.erase(std::remove(without.begin(), without.end(), '\r'), without.end());
        TriangleValues dropped{};
        ASSERT_EQ(count, scan(without, dropped));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(bits_of(whole.values[i]), bits_of(dropped.values[i])) << "value " << i;
    }
}

std::uint32_t scanned_bits(const std::string& number)
{
    TriangleValues triangle{};
    EXPECT_EQ(scan(number, triangle), 1) << number;
    return bits_of(triangle.values[0]);
}

// 2^-150, halfway between zero and the smallest subnormal.
const std::string half_smallest_subnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625e-46";

TEST(ScanTxtLine, EveryDigitCounts)
{
    const std::string zeros(3000, '0');
    const struct {
        std::string number;
        std::uint32_t bits;
    } cases[] = {
        {"0." + std::string(5000, '3'), 0x3eaaaaab},
        {"16777217." + zeros, 0x4b800000},                   // a tie: to even
        {"16777217." + zeros + "1", 0x4b800001},             // just above the tie
        {"16777216." + std::string(3000, '9'), 0x4b800000},  // just below it
        {zeros + "1.5", 0x3fc00000},
        {"1" + zeros + "e-3000", 0x3f800000},
        {"0." + zeros + "1e3001", 0x3f800000},
        {"-0." + zeros + "1", 0x80000000},
        {"1" + zeros, 0x7f800000},
        {"0.0000000000000000000000000000000000000000000001", 0x00000000},
        {half_smallest_subnormal, 0x00000000},
        {"7.0064923216240853546186479164495806564013097093825788587853414194489554134293030074331"
         "9094181060791015625" +
             zeros + "1e-46",
         0x00000001},
    };
    for (const auto& expected : cases)
        EXPECT_EQ(scanned_bits(expected.number), expected.bits) << expected.number.substr(0, 40);
}

// A random decimal number in every shape the scanner and strtof both read.
std::string random_decimal(std::mt19937_64& random)
{
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + below(10));
        return text;
    };
    const int length = below(8) == 0 ? 100 + below(60) : below(12);
    std::string number = below(3) == 0 ? "-" : below(2) == 0 ? "+" : "";
    const int integer_digits = below(length + 1);
    number += digits(integer_digits);
    if (integer_digits == 0 || below(2) == 0) {
        number += '.';
        number += digits(length - integer_digits + (integer_digits == 0));
    }
    if (below(2) == 0) {
        number += 'e';
        number += std::to_string(below(100) - 55);
    }
    return number;
}

TEST(ScanTxtLine, RoundsAsStrtof)
{
    std::mt19937_64 random(2026);
    for (int i = 0; i < 300000; ++i) {
        const std::string number = random_decimal(random);
        ASSERT_EQ(scanned_bits(number), bits_of(std::strtof(number.c_str(), nullptr))) << number;
    }
}

// The exact decimal halfway point between a float and the next one up: a tie
// that must go to the float whose last bit is 0.
TEST(ScanTxtLine, RoundsTiesToEven)
{
    std::mt19937_64 random(16);
    for (int i = 0; i < 100000; ++i) {
        const float low = std::fabs(from_bits(static_cast<std::uint32_t>(random())));
        if (!(low < FLT_MAX))
            continue;
        const float high = std::nextafter(low, inf);
        char tie[200];
        std::snprintf(tie, sizeof tie, "%.130e", (static_cast<double>(low) + high) / 2);
        const float even = (bits_of(low) & 1) == 0 ? low : high;
        ASSERT_EQ(scanned_bits(tie), bits_of(even)) << tie;
    }
}

// The same for ties short enough for the quick way: from 2^17 to 2^24 the
// floats are 2^-6 to 1 apart, so every halfway point has at most seven
// decimals. They are written with some of their trailing zeros, since the
// quick way's product can be off by a unit for some of those lengths
// ("3420575.62500"); just beside a tie the rounding goes the other ways.
TEST(ScanTxtLine, RoundsShortTiesToEven)
{
    EXPECT_EQ(scanned_bits("3420575.62500"), bits_of(3420575.5f));
    std::mt19937 random(17);
    for (int i = 0; i < 100000; ++i) {
        const auto exponent = static_cast<std::uint32_t>(127 + 17 + random() % 7);
        const float low =
            from_bits(exponent << 23 | static_cast<std::uint32_t>(random() & 0x7fffff));
        const float high = std::nextafter(low, inf);
        const double tie = (static_cast<double>(low) + high) / 2;
        const float even = (bits_of(low) & 1) == 0 ? low : high;
        for (const double number : {tie, tie - 1e-7, tie + 1e-7}) {
            char text[40];
            std::snprintf(text, sizeof text, "%.7f", number);
            std::string written = text;
            const std::size_t zeros = written.size() - 1 - written.find_last_not_of('0');
            written.erase(written.size() - random() % (zeros + 1));
            const std::uint32_t expected =
                number == tie ? bits_of(even) : bits_of(std::strtof(text, nullptr));
            ASSERT_EQ(scanned_bits(written), expected) << written;
        }
    }
}

// A plain decimal of up to sixteen characters, mostly of the shape the quick
// ways read, now and then one they decline: too long, two points, a letter.
std::string random_plain_decimal(std::mt19937_64& random)
{
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string number = below(3) == 0 ? (below(2) == 0 ? "-" : "+") : "";
    const int length = 1 + below(below(8) == 0 ? 16 : 11);
    while (static_cast<int>(number.size()) < length)
        number += static_cast<char>('0' + below(10));
    const int points = below(40) == 0 ? 2 : below(3) == 0 ? 0 : 1;
    for (int i = 0; i < points; ++i)
        number[static_cast<std::size_t>(below(length))] = '.';
    if (below(60) == 0)
        number[static_cast<std::size_t>(below(length))] = 'e';
    return number;
}

// A point halfway between two floats from 2^17 to 2^24, in seven decimals or
// fewer: a tie the quick ways must leave to the exact ones.
std::string random_short_tie(std::mt19937_64& random)
{
    const auto exponent = static_cast<std::uint32_t>(127 + 17 + random() % 7);
    const float low = from_bits(exponent << 23 | static_cast<std::uint32_t>(random() & 0x7fffff));
    char text[40];
    std::snprintf(text, sizeof text, "%.7f",
                  (static_cast<double>(low) + std::nextafter(low, inf)) / 2);
    return text;
}

// Lines of plain numbers, which the vector paths read four a step, with now
// and then a number they leave to the others (a tie, an exponent, a long
// one) or another separator: scanned whole on every path, as in parts.
TEST(ScanWholeLine, PlainNumbersOnEveryPath)
{
    std::mt19937_64 random(26);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 200000; ++i) {
        std::string line;
        const int numbers = 1 + below(14);
        for (int n = 0; n < numbers; ++n) {
            if (n > 0)
                line += below(30) == 0 ? (below(2) == 0 ? "  " : "\t") : " ";
            const int kind = below(30);
            line += kind == 0   ? random_decimal(random)
                    : kind == 1 ? random_short_tie(random)
                                : random_plain_decimal(random);
        }
        line += below(4) == 0 ? " \r" : below(4) == 0 ? "\r" : "";
        TriangleValues whole{};
        TriangleValues parts{};
        const int count = scan_whole(line, whole);
        ASSERT_EQ(count, scan(line, parts)) << line;
        for (int v = 0; v < count; ++v)
            ASSERT_EQ(bits_of(whole.values[v]), bits_of(parts.values[v])) << line << " value " << v;
    }
}

}  // namespace
