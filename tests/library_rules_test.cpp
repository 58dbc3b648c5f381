// The rules that every face takes from the library rather than restating
// them: RAW names, the warnings and where an input strays, a line scanned
// as a conversion reads it, a sink never given nothing, the structs' sizes
// and the threads a call starts. Through the public headers, linked as the
// shared library (the static one on Windows).
#include <meshcvt/meshcvt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string triangle = "1 2 3 4 5 6 7 8 9\n";
const std::string out_of_range = "1 2 3 4 5 6 7 8 9 2 0 0\n";

TEST(RawName, AsTheProgramNamesItsOutput)
{
    const struct {
        const char* input;
        const char* raw;
    } names[] = {
        {"scene", "scene.raw"},
        {"scene.txt", "scene.raw"},
        {"SCENE.TXT", "SCENE.raw"},
        {"v1.2/scene.txt", "v1.2/scene.raw"},
        {"v1.2/scene", "v1.2/scene.raw"},
        {"../scene.txt", "../scene.raw"},
        {"a.b.c", "a.raw"},
        {"a.", "a.raw"},
        {"a..", "a.raw"},
        {".tetra", ".tetra.raw"},
        {"models/.tetra.txt", "models/.tetra.raw"},
        {"dir.d\\scene", "dir.d\\scene.raw"},
        {"/tmp/x.y/z", "/tmp/x.y/z.raw"},
        {"", ""},
        {"out/", ""},
        {"out\\", ""},
        {".", ""},
        {"models/..", ""},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.input);
        EXPECT_EQ(meshcvt::raw_name(name.input), name.raw);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(meshcvt_raw_name(name.input, buffer, sizeof buffer), std::strlen(name.raw));
        EXPECT_STREQ(buffer, name.raw);
    }
    // snprintf's way: capacity 0 asks for the length; too little room writes
    // nothing, one more than the length writes it all.
    const std::string deep = std::string(300, 'd') + "/" + std::string(200, 'n') + ".model.txt";
    const std::string expected = std::string(300, 'd') + "/" + std::string(200, 'n') + ".raw";
    EXPECT_EQ(meshcvt_raw_name(deep.c_str(), nullptr, 0), expected.size());
    std::vector<char> room(expected.size(), 'x');
    EXPECT_EQ(meshcvt_raw_name(deep.c_str(), room.data(), room.size()), expected.size());
    EXPECT_EQ(std::string(room.begin(), room.end()), std::string(expected.size(), 'x'));
    room.resize(expected.size() + 1);
    EXPECT_EQ(meshcvt_raw_name(deep.c_str(), room.data(), room.size()), expected.size());
    EXPECT_STREQ(room.data(), expected.c_str());
    EXPECT_EQ(meshcvt_raw_name(nullptr, nullptr, 0), 0U);
}

TEST(Warnings, MessagesAndBits)
{
    EXPECT_STREQ(meshcvt_warning_message(MESHCVT_WARNING_COLOUR),
                 "WARNING: Input file contains one or more illegal colour values.\n"
                 "Input file may not be in the correct format\n\n");
    EXPECT_STREQ(meshcvt::warning_message(meshcvt::Warning::no_triangles),
                 "WARNING: Input file contains no triangles.\n"
                 "Input file may not be in the correct format\n\n");
    EXPECT_EQ(meshcvt_warning_message(static_cast<meshcvt_warning>(3)), nullptr);
    EXPECT_EQ(meshcvt_warning_message(static_cast<meshcvt_warning>(0)), nullptr);
}

// UTF-16LE with its byte order mark.
std::string utf16(const std::string& text)
{
    std::string units = "\xFF\xFE";
    for (const char c : text)
        units += std::string{c, '\0'};
    return units;
}

struct StrayCase {
    const char* title;
    std::string text;
    bool colour;
    unsigned warnings;
    std::uint64_t skipped_lines;
    std::uint64_t first_skipped_line;
    std::uint64_t first_colour_warning_line;
};

// Where a file strays, by the line numbers an editor shows, and its warnings,
// alike on any number of threads, through the C report and the C++ one.
TEST(Report, WarningsAndWhereTheInputStrays)
{
    const std::string long_line = std::string(70'000, ' ');  // longer than a block
    const std::string many = times(30'000, triangle);        // several blocks
    constexpr unsigned colour = MESHCVT_WARNING_COLOUR;
    constexpr unsigned none = MESHCVT_WARNING_NO_TRIANGLES;
    const StrayCase cases[] = {
        {"clean", triangle + triangle, true, 0, 0, 0, 0},
        {"a stray line first", "object 1\n" + triangle + triangle, false, 0, 1, 1, 0},
        {"a stray line last, no line feed", triangle + triangle + "end", false, 0, 1, 3, 0},
        {"eight numbers and a nine-plus", triangle + "1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8 9 1\n",
         false, 0, 2, 2, 0},
        {"white space is no stray line", " \t\n\n\v\f\n" + triangle, false, 0, 0, 0, 0},
        {"a NUL byte is no white space", triangle + std::string("\0junk\n \0\n", 9), false,
         0, 2, 2, 0},
        {"after a line longer than a block", triangle + long_line + triangle + "x\n" + triangle,
         false, 0, 1, 3, 0},
        {"a line longer than a block, strayed", triangle + std::string(70'000, 'x') + "\n", false,
         0, 1, 2, 0},
        {"after carriage returns", "\r\r\r\n" + triangle + "\rjunk\r\n", false, 0, 1, 3, 0},
        {"in UTF-16", utf16(triangle + "junk\n" + triangle), false, 0, 1, 2, 0},
        {"deep in a large file", many + "junk\n" + many + "junk\n", false, 0, 2, 30'001, 0},
        {"a colour out of range on line 1", out_of_range + triangle, true, colour, 0, 0, 1},
        {"a colour out of range on the last line", triangle + triangle + out_of_range, true,
         colour, 0, 0, 3},
        {"a colour out of range deep in", many + out_of_range + many + out_of_range, true,
         colour, 0, 0, 30'001},
        {"the colour not asked for", out_of_range, false, 0, 0, 0, 0},
        {"nothing at all", "", true, none, 0, 0, 0},
        {"no triangles", "object 1\nend\n", true, none, 2, 1, 0},
    };
    for (const StrayCase& expected : cases) {
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(std::string(expected.title) + ", " + std::to_string(threads) +
                         " threads");
            meshcvt::Options options;
            options.colour = expected.colour;
            options.threads = threads;
            std::string raw;
            const meshcvt::Report report = meshcvt::convert_text(expected.text, raw, options);
            ASSERT_EQ(report.outcome, meshcvt::Outcome::completed);
            EXPECT_EQ(report.warnings, expected.warnings);
            EXPECT_EQ(report.has(meshcvt::Warning::colour), (expected.warnings & colour) != 0);
            EXPECT_EQ(report.colour_warning, (expected.warnings & colour) != 0);
            EXPECT_EQ(report.skipped_lines, expected.skipped_lines);
            EXPECT_EQ(report.first_skipped_line, expected.first_skipped_line);
            EXPECT_EQ(report.first_colour_warning_line, expected.first_colour_warning_line);
            // The triangles read as values stray on the same lines.
            meshcvt::Triangles triangles;
            const meshcvt::Report read = meshcvt::read_triangles(expected.text, triangles, options);
            EXPECT_EQ(read.skipped_lines, expected.skipped_lines);
            EXPECT_EQ(read.first_skipped_line, expected.first_skipped_line);
            EXPECT_EQ(read.warnings, expected.warnings & none);
        }
    }
}

// A call that does not complete raises no warning; a report of 2.0's size
// gets 2.0's fields alone.
TEST(Report, WarningsOnlyOfACompletedCall)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = 1;
    std::string raw;
    const meshcvt::Report cancelled = meshcvt::convert_text(
        out_of_range, raw, meshcvt::Options{true, 1, [](std::uint64_t, std::uint64_t) {
                                                return false;
                                            }});
    EXPECT_EQ(cancelled.outcome, meshcvt::Outcome::cancelled);
    EXPECT_EQ(cancelled.warnings, 0U);

    struct FirstReport {  // meshcvt_report as 2.0 has it
        std::size_t size;
        meshcvt_status status;
        int system_error;
        std::uint64_t lines_read, bytes_read, raw_lines_written;
        int colour_warning;
    };
    union {
        meshcvt_report report;
        unsigned char bytes[sizeof(meshcvt_report)];
    } small;
    std::memset(small.bytes, 0xAB, sizeof small.bytes);
    small.report.size = sizeof(FirstReport);
    const char* text = "1 2 3 4 5 6 7 8 9 2 0 0\njunk\n";
    struct Reading {
        const char* text;
        static std::ptrdiff_t read(void* context, char* buffer, std::size_t capacity)
        {
            auto& self = *static_cast<Reading*>(context);
            const std::size_t length = std::min(std::strlen(self.text), capacity);
            std::memcpy(buffer, self.text, length);
            self.text += length;
            return static_cast<std::ptrdiff_t>(length);
        }
    } reading{text};
    const auto ignore = [](void*, const char*, std::size_t) { return 0; };
    ASSERT_EQ(
        meshcvt_convert_stream(Reading::read, &reading, ignore, nullptr, &options, &small.report),
        MESHCVT_COMPLETED);
    EXPECT_EQ(small.report.colour_warning, 1);
    for (std::size_t at = sizeof(FirstReport); at < sizeof small.bytes; ++at)
        ASSERT_EQ(small.bytes[at], 0xAB) << "byte " << at << " past 2.0's report was written";
    // Nor is where it strays read past 2.0's fields.
    char room[8] = "x";
    EXPECT_EQ(meshcvt_strays_text(&small.report, room, sizeof room), 0U);
    EXPECT_STREQ(room, "");
}

// Where an input strays, in the words every face shows: from a conversion's
// report, and at the edges of the numbers and of the caller's buffer.
TEST(Report, WhereTheInputStraysInWords)
{
    meshcvt::Options options;
    options.colour = true;
    std::string raw;
    const meshcvt::Report both =
        meshcvt::convert_text("junk\n" + triangle + out_of_range, raw, options);
    EXPECT_EQ(meshcvt::strays_text(both),
              "First colour out of range on line 3.\n1 line passed over, the first on line 1.\n");
    EXPECT_EQ(meshcvt::strays_text(meshcvt::convert_text(triangle, raw, options)), "");

    meshcvt_report report = MESHCVT_REPORT_INIT;
    report.skipped_lines = UINT64_MAX;
    report.first_skipped_line = UINT64_MAX - 1;
    report.first_colour_warning_line = UINT64_MAX;
    const std::string expected = "First colour out of range on line 18446744073709551615.\n"
                                 "18446744073709551615 lines passed over, the first on line "
                                 "18446744073709551614.\n";
    EXPECT_EQ(meshcvt_strays_text(&report, nullptr, 0), expected.size());
    std::string room(expected.size(), '#');
    EXPECT_EQ(meshcvt_strays_text(&report, room.data(), room.size()), expected.size());
    EXPECT_EQ(room, std::string(expected.size(), '#')) << "a text that does not fit was written";
    room.push_back('#');
    EXPECT_EQ(meshcvt_strays_text(&report, room.data(), room.size()), expected.size());
    EXPECT_EQ(room.c_str(), expected);
    EXPECT_EQ(meshcvt_strays_text(nullptr, room.data(), room.size()), 0U);
    EXPECT_STREQ(room.c_str(), "");
}

// The line call scans a line as a conversion reads it: its carriage returns
// dropped first. Whatever it calls a triangle a conversion writes, with the
// same values.
TEST(LineRule, ScanAsAConversionReads)
{
    const struct {
        const char* line;
        int count;
    } lines[] = {
        {"1 2 3 4 5 6 7 8\r9", 8},
        {"1 2 3 4 5 6 7 8 9\r", 9},
        {"1 2 3 4 5 6 7 8 9\r\r", 9},
        {"\r1 2 3 4 5 6 7 8 9", 9},
        {"1 2 3 4 5 6 7 8 \r 9", 9},
        {"1\r2 3 4 5 6 7 8 9 10", 9},
        {"1 2 3 4 5 6 7 8 9 1 1 1\r2", 12},
        {"1 2 3 4 5 6 7 8 9 1 1\r 1", 12},
        {"\r\r", -1},
        {"", -1},
        {" \t\v\f", -1},
    };
    for (const auto& expected : lines) {
        SCOPED_TRACE(shown(expected.line));
        float values[12];
        const char* const end = expected.line + std::strlen(expected.line);
        EXPECT_EQ(meshcvt_scan_txt_line(expected.line, end, values), expected.count);
        std::string raw;
        meshcvt::convert_text(expected.line, raw, meshcvt::Options{false, 1, {}});
        std::string formatted;
        if (expected.count == 9 || expected.count == 12) {
            char line[MESHCVT_RAW_LINE_MAX];
            const char* written =
                meshcvt_format_raw_line(line, line + sizeof line, values, expected.count, 0);
            ASSERT_NE(written, nullptr);
            formatted.assign(static_cast<const char*>(line), written);
        }
        EXPECT_EQ(raw, formatted);
    }
    // A NUL byte ends the numbers, and is no white space.
    const char nul_line[] = "\0junk";
    float values[12];
    EXPECT_EQ(meshcvt_scan_txt_line(nul_line, nul_line + 5, values), 0);
    // Nine values in an array of nine, as a caller holding coordinates has
    // them (built warning-free with -Wall: see the C check).
    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    char line[MESHCVT_RAW_LINE_MAX];
    EXPECT_NE(meshcvt_format_raw_line(line, line + sizeof line, nine, 9, 1), nullptr);
}

// Carriage returns after the last line feed make no line: text mode leaves
// nothing of them.
TEST(LineRule, CarriageReturnsAfterTheLastLineFeed)
{
    const struct {
        std::string text;
        std::uint64_t lines;
    } texts[] = {
        {std::string(9, '\n') + "\r", 9},
        {std::string(9, '\n') + "\r\r\r", 9},
        {"\r", 0},
        {triangle + "\r", 1},
        {"1 2 3 4 5 6 7 8 9\r", 1},  // a line, its carriage return dropped
        {triangle + " \r", 2},       // a blank is a line
        {"\n" + std::string(200'000, '\r'), 1},
        {"\n" + std::string(200'000, '\r') + "x", 2},
    };
    for (const auto& expected : texts) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(shown(expected.text.substr(0, 40)) + ", " + std::to_string(threads) +
                         " threads");
            std::string raw;
            const meshcvt::Report report =
                meshcvt::convert_text(expected.text, raw, meshcvt::Options{false, threads, {}});
            EXPECT_EQ(report.lines_read, expected.lines);
        }
    }
}

// A sink is given whole lines and never nothing: not for blocks without a
// triangle, nor for a long line that is none, nor for an empty set.
TEST(Sink, NeverGivenNothing)
{
    const std::string inputs[] = {
        times(40'000, "junk\n") + triangle + times(40'000, "junk\n"),
        std::string(200'000, 'x') + "\n" + triangle + std::string(200'000, ' '),
        times(20'000, "\n"),
    };
    for (const std::string& text : inputs) {
        for (const unsigned threads : {1u, 8u}) {
            std::vector<std::size_t> sizes;
            std::string raw;
            const meshcvt::Report report = meshcvt::convert_stream(
                [text = std::string_view(text)](char* buffer, std::size_t capacity) mutable {
                    const std::size_t count = text.copy(buffer, capacity);
                    text.remove_prefix(count);
                    return static_cast<std::ptrdiff_t>(count);
                },
                [&](const char* data, std::size_t size) {
                    sizes.push_back(size);
                    raw.append(data, size);
                    return true;
                },
                meshcvt::Options{false, threads, {}});
            EXPECT_EQ(report.outcome, meshcvt::Outcome::completed);
            for (const std::size_t size : sizes)
                EXPECT_NE(size, 0U);
            EXPECT_TRUE(raw.empty() || raw.back() == '\n');
        }
    }
    int calls = 0;
    const meshcvt_triangles empty = MESHCVT_TRIANGLES_INIT;
    EXPECT_EQ(meshcvt_write_triangles2(
                  &empty,
                  [](void* context, const char*, std::size_t) {
                      ++*static_cast<int*>(context);
                      return 0;
                  },
                  &calls, nullptr, nullptr),
              MESHCVT_COMPLETED);
    EXPECT_EQ(calls, 0);
}

// A `size` that no version could have is an uninitialised struct: refused,
// its garbage never followed. One of a later version, larger, is taken.
TEST(Structs, SizesNoVersionCouldHave)
{
    const auto ignore = [](void*, const char*, std::size_t) { return 0; };
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    meshcvt_options garbage = MESHCVT_OPTIONS_INIT;
    garbage.size = 4097;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, &garbage, &report),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MESHCVT_INVALID_ARGUMENT);
    garbage.size = static_cast<std::size_t>(0xDEADBEEFDEADBEEFULL & SIZE_MAX);
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, &garbage, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    meshcvt_report huge = MESHCVT_REPORT_INIT;
    huge.size = 1 << 20;
    huge.lines_read = 77;
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, nullptr, &huge),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(huge.lines_read, 77U) << "a report of no version's size was written";
    triangles.size = 4097;
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    triangles.size = offsetof(meshcvt_triangles, double_coordinates) - 1;
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);

    struct Later {
        meshcvt_options options;
        char later_fields[4096 - sizeof(meshcvt_options)];
    } later{};
    later.options = MESHCVT_OPTIONS_INIT;
    later.options.size = sizeof later;
    triangles.size = sizeof triangles;
    EXPECT_EQ(meshcvt_write_triangles2(&triangles, ignore, nullptr, &later.options, nullptr),
              MESHCVT_COMPLETED);
}

#if defined(__linux__)
// The threads of this process, as the system counts them.
std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Left to the library, the threads are those the input pays for: a few
// blocks are converted on the calling thread alone; a large input on more.
TEST(Threads, AsManyAsTheInputPaysFor)
{
    const std::size_t before = thread_count();
    for (const auto& [size, alone] :
         {std::pair<std::size_t, bool>{120'000, true}, {8'000'000, false}}) {
        std::size_t most = 0;
        std::string raw;
        meshcvt::Options options;  // threads = 0
        options.progress = [&most](std::uint64_t, std::uint64_t) {
            most = std::max(most, thread_count());
            return true;
        };
        EXPECT_EQ(meshcvt::convert_text(model_text(size, 3), raw, options).outcome,
                  meshcvt::Outcome::completed);
        if (alone) {
            EXPECT_EQ(most, before) << size << " bytes";
        } else if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(most, before) << size << " bytes";
        }
    }
}
#endif

}  // namespace
