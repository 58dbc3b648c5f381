// Triangle sets given as doubles: each double rounded as C's cast to float
// rounds it, so a set of doubles writes the bytes and the report that the
// same set cast to floats writes, on any number of threads, its
// coordinates, its colours or both as doubles; a struct of the size before
// the doubles still taken; a value given twice refused. Through the public
// header, linked as the shared library (the static one on Windows).
#include <meshcvt/meshcvt.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The doubles whose rounding is hard to get right, and the float that C's
// cast makes of each.
struct Rounded {
    double value;
    float expected;
};

const double tie_24 = 16777217.0;  // 2^24 + 1: halfway between two floats
const double float_max_tie = 0x1.ffffffp127;  // FLT_MAX and half its unit: rounds to infinity
const double nan = std::numeric_limits<double>::quiet_NaN();

const Rounded hard_doubles[] = {
    {tie_24, 16777216.0F},  // a tie goes to the even float
    {16777219.0, 16777220.0F},
    {std::nextafter(tie_24, 0.0), 16777216.0F},
    {std::nextafter(tie_24, 1e300), 16777218.0F},
    {-tie_24, -16777216.0F},
    {0x1.000001p100, 0x1p100F},  // ties and their neighbours far from 1
    {0x1.000003p100, 0x1.000004p100F},
    {std::nextafter(0x1.000001p100, 0.0), 0x1p100F},
    {std::nextafter(0x1.000001p100, 1e300), 0x1.000002p100F},
    {-0x1.000003p100, -0x1.000004p100F},
    {1.0 + 0x1p-24, 1.0F},
    {1.0 + 0x3p-24, 1.0F + 0x1p-22F},
    {0.1, 0.1F},
    {1.01, 1.01F},  // the colour range's ends, as floats decide them
    {1.0100000000000002, 1.01F},
    {-0.01, -0.01F},
    {-0.010000000000000002, -0.01F},
    {FLT_MAX, FLT_MAX},  // the range's end, and past it
    {std::nextafter(float_max_tie, 0.0), FLT_MAX},
    {float_max_tie, INFINITY},
    {-float_max_tie, -INFINITY},
    {1e39, INFINITY},
    {-1e300, -INFINITY},
    {DBL_MAX, INFINITY},
    {0x1p-149, 0x1p-149F},  // subnormal floats, and ties between them
    {0x1p-150, 0.0F},
    {0x3p-150, 0x1p-148F},
    {std::nextafter(0x1p-150, 1.0), 0x1p-149F},
    {-0x1p-150, -0.0F},
    {DBL_MIN, 0.0F},
    {-4.9e-324, -0.0F},  // a subnormal double
    {-0.0, -0.0F},
    {0.0, 0.0F},
    {INFINITY, INFINITY},
    {-INFINITY, -INFINITY},
    {nan, NAN},
    {std::copysign(nan, -1.0), -NAN},
    {std::numeric_limits<double>::signaling_NaN(), NAN},
    {123456.7890123, 123456.7890123F},
    {-9.87654321e-7, -9.87654321e-7F},
};
constexpr std::size_t hard_count = sizeof hard_doubles / sizeof hard_doubles[0];

int append(void* context, const char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
    return size == 0 ? 1 : 0;  // nothing given is a broken promise
}

// The hard doubles as coordinates, 9 to a triangle, write what the floats
// the table expects of them write: the rounding told by the table, not by
// the cast the other tests compare with.
TEST(DoubleSets, HardDoublesRoundAsTheTableSays)
{
    std::vector<double> doubles;
    std::vector<float> floats;
    for (std::size_t i = 0; i < 9 * hard_count; ++i) {  // each in every place of a triangle
        doubles.push_back(hard_doubles[i % hard_count].value);
        floats.push_back(hard_doubles[i % hard_count].expected);
    }
    meshcvt_triangles expected = MESHCVT_TRIANGLES_INIT;
    expected.count = hard_count;
    expected.coordinates = floats.data();
    meshcvt_triangles set = expected;
    set.coordinates = nullptr;
    set.double_coordinates = doubles.data();
    std::string expected_raw, raw;
    ASSERT_EQ(meshcvt_write_triangles2(&expected, append, &expected_raw, nullptr, nullptr),
              MESHCVT_COMPLETED);
    ASSERT_EQ(meshcvt_write_triangles2(&set, append, &raw, nullptr, nullptr), MESHCVT_COMPLETED);
    EXPECT_TRUE(same_bytes(raw, expected_raw));
    EXPECT_NE(raw.find("16777216.000000 16777220.000000 16777216.000000 16777218.000000"),
              std::string::npos);
    EXPECT_NE(raw.find(" -0.000000 -0.000000 0.000000 +INF -INF +NAN\r\n-NAN "),
              std::string::npos);
}

// `count` triangles' values, 12 each: the hard doubles spread over the
// set, among doubles of any size float can hold or not, and colours
// around their range.
std::vector<double> doubles_for(std::size_t count)
{
    std::vector<double> values(count * 12);
    std::mt19937_64 random(20270104);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-160, 130);
    std::uniform_real_distribution<double> colour(-0.02, 1.02);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t pick = (i * 7 + i / 12) % (3 * hard_count);
        if (pick < hard_count)
            values[i] = hard_doubles[pick].value;
        else if (i % 12 >= 9)
            values[i] = colour(random);
        else
            values[i] = std::ldexp(random() % 2 == 0 ? mantissa(random) : -mantissa(random),
                                   exponent(random));
    }
    return values;
}

struct Written {
    std::string raw;
    meshcvt_report report;
};

Written write_set(const meshcvt_triangles& set, int colour, unsigned threads)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = colour;
    options.threads = threads;
    Written written{{}, MESHCVT_REPORT_INIT};
    meshcvt_write_triangles2(&set, append, &written.raw, &options, &written.report);
    return written;
}

testing::AssertionResult same_written(const Written& found, const Written& expected)
{
    const meshcvt_report& a = found.report;
    const meshcvt_report& b = expected.report;
    if (a.status != b.status || a.lines_read != b.lines_read ||
        a.raw_lines_written != b.raw_lines_written || a.colour_warning != b.colour_warning ||
        a.warnings != b.warnings || a.first_colour_warning_line != b.first_colour_warning_line)
        return testing::AssertionFailure()
               << "report: " << meshcvt_status_name(a.status) << ", " << a.raw_lines_written
               << " lines, warnings " << a.warnings << " from line " << a.first_colour_warning_line
               << "; expected " << meshcvt_status_name(b.status) << ", " << b.raw_lines_written
               << ", " << b.warnings << " from " << b.first_colour_warning_line;
    return same_bytes(found.raw, expected.raw);
}

// Which of a set's values are doubles.
enum class Doubles { both, colours, coordinates, coordinates_without_colours };

const char* name_of(Doubles doubles)
{
    switch (doubles) {
    case Doubles::both:
        return "coordinates and colours as doubles";
    case Doubles::colours:
        return "colours as doubles";
    case Doubles::coordinates:
        return "coordinates as doubles";
    default:
        return "coordinates as doubles, no colours";
    }
}

// The set of doubles, on 1, 2 and 8 threads, with every triangle coloured
// or some, with the colour option or not, writes what the set cast to
// floats writes: over several blocks and their last one part-filled.
TEST(DoubleSets, WriteWhatTheSetCastToFloatsWrites)
{
    constexpr std::size_t count = 9 * 1024 + 77;
    const std::vector<double> values = doubles_for(count);
    std::vector<double> coordinates, colours;
    std::vector<float> float_coordinates, float_colours;
    std::vector<unsigned char> has_colour(count);
    for (std::size_t i = 0; i < values.size(); ++i) {
        (i % 12 < 9 ? coordinates : colours).push_back(values[i]);
        (i % 12 < 9 ? float_coordinates : float_colours).push_back(static_cast<float>(values[i]));
    }
    for (std::size_t i = 0; i < count; ++i)
        has_colour[i] = i % 5 == 0 || i % 7 == 3 ? 0 : 1;
    for (const Doubles doubles : {Doubles::both, Doubles::colours, Doubles::coordinates,
                                  Doubles::coordinates_without_colours}) {
        for (const bool some_coloured : {false, true}) {
            meshcvt_triangles floats = MESHCVT_TRIANGLES_INIT;
            floats.count = count;
            floats.coordinates = float_coordinates.data();
            floats.has_colour = some_coloured ? has_colour.data() : nullptr;
            meshcvt_triangles set = floats;
            if (doubles != Doubles::coordinates_without_colours)
                floats.colours = float_colours.data();
            if (doubles != Doubles::colours) {
                set.coordinates = nullptr;
                set.double_coordinates = coordinates.data();
            }
            if (doubles == Doubles::coordinates)
                set.colours = float_colours.data();
            else if (doubles != Doubles::coordinates_without_colours)
                set.double_colours = colours.data();
            for (const int colour : {0, 1}) {
                const Written expected = write_set(floats, colour, 1);
                ASSERT_EQ(expected.report.status, MESHCVT_COMPLETED);
                ASSERT_EQ(expected.report.raw_lines_written, count);
                for (const unsigned threads : {1u, 2u, 8u}) {
                    SCOPED_TRACE(std::string(name_of(doubles)) +
                                 (some_coloured ? ", some coloured" : ", all coloured") +
                                 ", colour " + std::to_string(colour) + ", " +
                                 std::to_string(threads) + " threads");
                    EXPECT_TRUE(same_written(write_set(set, colour, threads), expected));
                }
            }
        }
    }
    // The colour warning on the first line whose float is out of range.
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = count;
    set.double_coordinates = coordinates.data();
    set.double_colours = colours.data();
    const Written coloured = write_set(set, 1, 8);
    EXPECT_EQ(coloured.report.warnings, static_cast<unsigned>(MESHCVT_WARNING_COLOUR));
    EXPECT_NE(coloured.report.first_colour_warning_line, 0U);
}

// Into a named file, the same bytes as to a sink.
TEST(DoubleSets, IntoAFile)
{
    const fs::path folder = make_test_folder("meshcvt-doubles-");
    ASSERT_FALSE(folder.empty());
    constexpr std::size_t count = 3000;
    const std::vector<double> values = doubles_for(count);
    std::vector<double> coordinates, colours;
    for (std::size_t i = 0; i < values.size(); ++i)
        (i % 12 < 9 ? coordinates : colours).push_back(values[i]);
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = count;
    set.double_coordinates = coordinates.data();
    set.double_colours = colours.data();
    const std::string output = (folder / "doubles.raw").string();
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = 1;
    options.threads = 2;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    EXPECT_EQ(meshcvt_write_triangles_file(&set, output.c_str(), &options, &report),
              MESHCVT_COMPLETED);
    EXPECT_EQ(report.raw_lines_written, count);
    EXPECT_TRUE(same_bytes(file_contents(output), write_set(set, 1, 1).raw));
    fs::remove_all(folder);
}

// A caller built before the doubles gives a smaller struct: the fields past
// its size are never read, whatever lies there; one field inside, the
// other past, likewise. A value given both as floats and as doubles is
// refused.
TEST(DoubleSets, SizesAndValuesGivenTwice)
{
    const float float_values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5F, 0.25F, 1};
    const double double_values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 0.25, 1};
    const std::string expected_coloured =
        "0.500000 0.250000 1.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 "
        "7.000000 8.000000 9.000000\r\n";
    // Every value given twice; a smaller size leaves the doubles past it
    // unread.
    meshcvt_triangles twice = MESHCVT_TRIANGLES_INIT;
    twice.count = 1;
    twice.coordinates = float_values;
    twice.colours = float_values + 9;
    twice.double_coordinates = double_values;
    twice.double_colours = double_values + 9;
    const std::size_t before_doubles = offsetof(meshcvt_triangles, double_coordinates);
    const std::size_t before_double_colours = offsetof(meshcvt_triangles, double_colours);
    const struct {
        std::size_t size;
        bool float_coordinates;  // else NULL: the doubles' or none
        meshcvt_status status;
    } cases[] = {
        {before_doubles, true, MESHCVT_COMPLETED},
        {before_doubles, false, MESHCVT_INVALID_ARGUMENT},  // no coordinates
        {before_double_colours, true, MESHCVT_INVALID_ARGUMENT},  // coordinates twice
        {before_double_colours, false, MESHCVT_COMPLETED},
        {sizeof(meshcvt_triangles), false, MESHCVT_INVALID_ARGUMENT},  // colours twice
        {sizeof(meshcvt_triangles), true, MESHCVT_INVALID_ARGUMENT},
    };
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = 1;
    for (const auto& expected : cases) {
        SCOPED_TRACE("size " + std::to_string(expected.size) + ", float coordinates " +
                     std::to_string(expected.float_coordinates));
        meshcvt_triangles set = twice;
        set.size = expected.size;
        if (!expected.float_coordinates)
            set.coordinates = nullptr;
        std::string raw;
        meshcvt_report report = MESHCVT_REPORT_INIT;
        EXPECT_EQ(meshcvt_write_triangles2(&set, append, &raw, &options, &report),
                  expected.status);
        EXPECT_EQ(report.status, expected.status);
        EXPECT_EQ(raw, expected.status == MESHCVT_COMPLETED ? expected_coloured : "");
    }
    // Every value once, some of each kind: taken.
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = 1;
    set.coordinates = float_values;
    set.double_colours = double_values + 9;
    std::string raw;
    EXPECT_EQ(meshcvt_write_triangles2(&set, append, &raw, &options, nullptr), MESHCVT_COMPLETED);
    EXPECT_EQ(raw, expected_coloured);
    // Given twice, even for no triangles; to a file, nothing is created.
    const fs::path folder = make_test_folder("meshcvt-doubles-");
    ASSERT_FALSE(folder.empty());
    const std::string output = (folder / "twice.raw").string();
    for (const bool colours_twice : {false, true}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}}) {
            set = MESHCVT_TRIANGLES_INIT;
            set.count = count;
            set.coordinates = float_values;
            set.colours = float_values + 9;
            if (colours_twice)
                set.double_colours = double_values + 9;
            else
                set.double_coordinates = double_values;
            meshcvt_report report = MESHCVT_REPORT_INIT;
            EXPECT_EQ(meshcvt_write_triangles2(&set, append, &raw, nullptr, &report),
                      MESHCVT_INVALID_ARGUMENT);
            EXPECT_EQ(report.status, MESHCVT_INVALID_ARGUMENT);
            EXPECT_EQ(meshcvt_write_triangles_file(&set, output.c_str(), nullptr, nullptr),
                      MESHCVT_INVALID_ARGUMENT);
            EXPECT_FALSE(fs::exists(output));
        }
    }
    fs::remove_all(folder);
}

}  // namespace
