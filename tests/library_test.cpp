// libmeshcvt as its users call it: through its public headers, the C
// interface and the C++ one on top, linked as the shared library (the
// static one on Windows).
#include <meshcvt/meshcvt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// What a report says, as a test compares it.
struct Expected {
    meshcvt::Outcome outcome;
    std::uint64_t lines_read;
    std::uint64_t raw_lines_written;
    bool colour_warning;
    int system_error;
};

Expected expected_from(const meshcvt::Report& report)
{
    return {report.outcome, report.lines_read, report.raw_lines_written, report.colour_warning,
            report.system_error};
}

testing::AssertionResult same_report(const meshcvt::Report& found, const Expected& expected)
{
    if (found.outcome == expected.outcome && found.lines_read == expected.lines_read &&
        found.raw_lines_written == expected.raw_lines_written &&
        found.colour_warning == expected.colour_warning &&
        found.system_error == expected.system_error)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << meshcvt::outcome_name(found.outcome) << ", " << found.lines_read << " lines read, "
           << found.raw_lines_written << " written, warning " << found.colour_warning << ", error "
           << found.system_error << "; expected " << meshcvt::outcome_name(expected.outcome) << ", "
           << expected.lines_read << ", " << expected.raw_lines_written << ", "
           << expected.colour_warning << ", " << expected.system_error;
}

class Library : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_test_folder("meshcvt-library-");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string put(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }

    fs::path folder;
};

TEST_F(Library, ScansAndFormatsOneLine)
{
    meshcvt::TriangleValues triangle{};
    EXPECT_EQ(meshcvt::scan_txt_line("1 2 3 4 5 6 7 8 9 0.5 0.25 1.5", triangle),
              meshcvt::triangle_value_count);
    EXPECT_EQ(meshcvt::scan_txt_line("object 3", triangle), 0);
    EXPECT_EQ(meshcvt::scan_txt_line(" \t", triangle), -1);
    EXPECT_EQ(meshcvt::scan_txt_line("-1e3 2 3 4 5 6 7 8 9", triangle), meshcvt::coordinate_count);
    char line[meshcvt::raw_line_size];
    const char* end = meshcvt::format_raw_line(line, triangle, false);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(end - line)),
              "-1000.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
              "9.000000\r\n");
    EXPECT_STREQ(meshcvt::version(), MESHCVT_VERSION);
    EXPECT_STREQ(meshcvt_version_string(), MESHCVT_VERSION_STRING);
    EXPECT_EQ(meshcvt_version_number(), static_cast<unsigned>(MESHCVT_VERSION_NUMBER));

    // Too little room for the line is no line.
    const float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5F, 0.25F, 1};
    char room[80];
    EXPECT_EQ(meshcvt_format_raw_line(room, room + sizeof room, values, 9, 0), nullptr);
    char* const end_with_colour = meshcvt_format_raw_line(line, line + sizeof line, values, 12, 1);
    ASSERT_NE(end_with_colour, nullptr);
    EXPECT_EQ(std::string(line, end_with_colour).substr(0, 26), "0.500000 0.250000 1.000000");
    EXPECT_EQ(meshcvt_format_raw_line(line, end_with_colour - 1, values, 12, 1), nullptr);
    // A line feed ends the line scanned.
    const char two_lines[] = "1 2 3 4 5\n6 7 8 9";
    float scanned[12];
    EXPECT_EQ(meshcvt_scan_txt_line(two_lines, two_lines + sizeof two_lines - 1, scanned), 5);
}

// Every status has its name and the program's message.
TEST_F(Library, StatusNamesAndMessages)
{
    EXPECT_STREQ(meshcvt_status_name(MESHCVT_WOULD_OVERWRITE_TXT), "would_overwrite_txt");
    EXPECT_STREQ(meshcvt_status_message(MESHCVT_WOULD_OVERWRITE_TXT),
                 "Output would overwrite TXT file");
    EXPECT_STREQ(meshcvt_status_message(MESHCVT_INPUT_NOT_OPENED), "Unable to open input file");
    EXPECT_STREQ(meshcvt_status_name(static_cast<meshcvt_status>(15)), "unknown");
    std::vector<std::string> names;
    for (int status = MESHCVT_COMPLETED; status <= MESHCVT_INVALID_ARGUMENT; ++status) {
        const std::string name = meshcvt_status_name(static_cast<meshcvt_status>(status));
        EXPECT_NE(name, "unknown");
        EXPECT_STRNE(meshcvt_status_message(static_cast<meshcvt_status>(status)), "Unknown status");
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// Every outcome a call can report, and what it leaves in the files.
TEST_F(Library, Outcomes)
{
    const std::string model = "1 2 3 4 5 6 7 8 9 0.5 0.5 2\n1 2 3 4 5 6 7 8 9\ncube\n";
    const std::string model_raw =
        "0.500000 0.500000 2.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 "
        "7.000000 8.000000 9.000000\r\n1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 "
        "7.000000 8.000000 9.000000\r\n";
    const std::string input = put("scene.txt", model);
    const std::string older_txt = put("older.txt", "1 1 1 1 1 1 1 1 1\n");
    fs::create_directory(folder / "folder");
    struct Case {
        const char* title;
        std::string input;
        std::string output;
        Expected report;
        bool posix_only;
    };
    using meshcvt::Outcome;
    const std::string raw = (folder / "scene.raw").string();
    const Case cases[] = {
        {"completed", input, raw, {Outcome::completed, 3, 2, true, 0}, false},
        {"no input",
         (folder / "none.txt").string(),
         raw,
         {Outcome::input_not_opened, 0, 0, false, ENOENT},
         false},
        {"input is a folder",
         (folder / "folder").string(),
         raw,
         {Outcome::input_not_opened, 0, 0, false, EISDIR},
         false},
        {"same file", input, input, {Outcome::same_file, 0, 0, false, 0}, false},
        {"same file by another name",
         input,
         (folder / "folder" / ".." / "scene.txt").string(),
         {Outcome::same_file, 0, 0, false, 0},
         false},
        {"TXT output", input, older_txt, {Outcome::would_overwrite_txt, 0, 0, false, 0}, false},
        {"output in no folder",
         input,
         (folder / "none" / "scene.raw").string(),
         {Outcome::output_not_opened, 0, 0, false, ENOENT},
         false},
        {"read failure", "/proc/self/mem", raw, {Outcome::read_failed, 0, 0, false, EIO}, true},
        // Nothing reaches /dev/full: no line is in it.
        {"write failure", input, "/dev/full", {Outcome::write_failed, 3, 0, true, ENOSPC}, true},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.title);
#if defined(_WIN32)
        if (expected.posix_only)
            continue;
#endif
        fs::remove(raw);
        meshcvt::Options options;
        options.colour = true;
        const meshcvt::Report report =
            meshcvt::convert_file(expected.input.c_str(), expected.output.c_str(), options);
        EXPECT_TRUE(same_report(report, expected.report));
        EXPECT_EQ(file_contents(input), model);
        EXPECT_EQ(file_contents(older_txt), "1 1 1 1 1 1 1 1 1\n");
        if (expected.output == raw) {
            EXPECT_EQ(file_contents(raw),
                      report.outcome == meshcvt::Outcome::completed ? model_raw : "");
        }
    }
}

// Text in memory converts as the same bytes in a file do, whatever they hold.
TEST_F(Library, TextAsFile)
{
    const std::string inputs[] = {
        "",
        "1 2 3 4 5 6 7 8 9",
        model_text(400'000, 1),
        "\xEF\xBB\xBF"
        "1 2 3 4 5 6 7 8 9 1 1 1\r\n\x1a"
        "1 2 3 4 5 6 7 8 9\n",
        std::string("\xFF\xFE"
                    "1\0 \0"
                    "2\0 \0"
                    "3\0 \0"
                    "4\0 \0"
                    "5\0 \0"
                    "6\0 \0"
                    "7\0 \0"
                    "8\0 \0"
                    "9\0\n\0",
                    38),
        std::string(300'000, ' ') + "1 2 3 4 5 6 7 8 9\r\r\r\n" + model_text(100'000, 2),
    };
    for (const std::string& input : inputs) {
        for (const bool colour : {false, true}) {
            SCOPED_TRACE(std::to_string(input.size()) + " bytes, colour " + std::to_string(colour));
            meshcvt::Options options;
            options.colour = colour;
            const std::string txt = put("model.txt", input);
            const std::string raw = (folder / "model.raw").string();
            const meshcvt::Report from_file =
                meshcvt::convert_file(txt.c_str(), raw.c_str(), options);
            std::string in_memory = "left from before";
            const meshcvt::Report from_text = meshcvt::convert_text(input, in_memory, options);
            EXPECT_EQ(from_text.outcome, meshcvt::Outcome::completed);
            EXPECT_TRUE(same_report(from_text, expected_from(from_file)));
            EXPECT_TRUE(same_bytes(in_memory, file_contents(raw)));
        }
    }
}

// Conversions at once on several threads, files and text in memory: each
// gives what it gives alone.
TEST_F(Library, ConversionsAtOnce)
{
    for (const unsigned at_once : {2u, 8u}) {
        SCOPED_TRACE(std::to_string(at_once) + " at once");
        std::vector<std::string> texts;
        std::vector<std::string> alone;
        std::vector<meshcvt::Report> alone_reports;
        for (unsigned i = 0; i < at_once; ++i) {
            texts.push_back(model_text(300'000 + 100'000 * i, 10 + i));
            meshcvt::Options options;
            options.colour = i % 2 == 0;
            options.threads = 1 + i % 3;
            alone.emplace_back();
            alone_reports.push_back(meshcvt::convert_text(texts[i], alone.back(), options));
        }
        std::vector<std::string> raws(at_once);
        std::vector<meshcvt::Report> reports(at_once);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < at_once; ++i) {
            threads.emplace_back([&, i] {
                meshcvt::Options options;
                options.colour = i % 2 == 0;
                options.threads = 1 + i % 3;
                if (i % 2 == 0) {
                    reports[i] = meshcvt::convert_text(texts[i], raws[i], options);
                    return;
                }
                const std::string name = (folder / ("model" + std::to_string(i))).string();
                std::ofstream(name + ".txt", std::ios::binary) << texts[i];
                reports[i] = meshcvt::convert_file((name + ".txt").c_str(), (name + ".raw").c_str(),
                                                   options);
                raws[i] = file_contents(name + ".raw");
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (unsigned i = 0; i < at_once; ++i) {
            EXPECT_TRUE(same_report(reports[i], expected_from(alone_reports[i])))
                << "conversion " << i;
            EXPECT_TRUE(same_bytes(raws[i], alone[i])) << "conversion " << i;
        }
    }
}

// The progress function is called on the calling thread, now and then, with
// counts that rise to the lines and the bytes read.
TEST_F(Library, Progress)
{
    const std::string text = model_text(3'000'000, 20);
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::uint64_t> lines;
        std::vector<std::uint64_t> bytes;
        bool on_calling_thread = true;
        const std::thread::id caller = std::this_thread::get_id();
        meshcvt::Options options;
        options.threads = threads;
        options.progress = [&](std::uint64_t lines_read, std::uint64_t bytes_read) {
            lines.push_back(lines_read);
            bytes.push_back(bytes_read);
            on_calling_thread &= std::this_thread::get_id() == caller;
            return true;
        };
        std::string raw;
        const meshcvt::Report report = meshcvt::convert_text(text, raw, options);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(on_calling_thread);
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
        EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
        EXPECT_EQ(lines.back(), report.lines_read);
        EXPECT_EQ(bytes.back(), text.size());
        EXPECT_EQ(report.bytes_read, text.size());
        EXPECT_LT(lines.size(), report.lines_read / 100) << "called for every line";
        EXPECT_GE(lines.size(), text.size() / (64 * 1024)) << "not called for every block";
    }
}

#if !defined(_WIN32)
// What the process holds open: its descriptors and its threads.
struct Held {
    std::size_t descriptors;
    std::size_t threads;
};

// A sanitizer's runtime starts a thread of its own at the process's first
// thread; one thread started and joined first keeps it out of the counts.
Held held()
{
    static const bool runtime_settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtime_settled;
    const auto count = [](const char* folder) {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
    };
    return {count("/proc/self/fd"), count("/proc/self/task")};
}

// A thread joined may still show for a moment, until the system has
// reaped it: one left running shows for good.
void expect_nothing_left(const Held& before)
{
    Held after = held();
    for (int wait = 0; wait < 2000 && after.threads > before.threads; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = held();
    }
    EXPECT_EQ(after.descriptors, before.descriptors) << "a descriptor left open";
    EXPECT_LE(after.threads, before.threads) << "a thread left running";
}
#else
struct Held {};
Held held() { return {}; }
void expect_nothing_left(const Held&) {}
#endif

// Cancelled by its progress function at chosen points, on 1, 2 and 8
// threads, a conversion leaves no output, no thread and no descriptor;
// cancelled by a function that takes triangles, it stops there too.
TEST_F(Library, Cancellation)
{
    const std::string input = put("model.txt", model_text(3'000'000, 21));
    const std::string output = (folder / "model.raw").string();
    for (const unsigned threads : {1u, 2u, 8u}) {
        for (const int calls_before : {0, 1, 5, 30}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, cancelled at call " +
                         std::to_string(calls_before + 1));
            const Held before = held();
            int calls = 0;
            meshcvt::Options options;
            options.threads = threads;
            options.progress = [&calls, calls_before](std::uint64_t, std::uint64_t) {
                return calls++ < calls_before;
            };
            const meshcvt::Report report =
                meshcvt::convert_file(input.c_str(), output.c_str(), options);
            EXPECT_EQ(report.outcome, meshcvt::Outcome::cancelled);
            EXPECT_EQ(calls, calls_before + 1);
            EXPECT_EQ(report.raw_lines_written, 0U);
            EXPECT_FALSE(fs::exists(output));
            expect_nothing_left(before);

            std::size_t taken = 0;
            int batches = 0;
            const meshcvt::Report reading = meshcvt::read_triangles(
                meshcvt::detail::TextSource{file_contents(input)},
                [&](const float*, const float*, const unsigned char*, std::size_t count) {
                    taken += count;
                    return ++batches <= calls_before;
                },
                meshcvt::Options{false, threads, {}});
            EXPECT_EQ(reading.outcome, meshcvt::Outcome::cancelled);
            EXPECT_EQ(batches, calls_before + 1);
            expect_nothing_left(before);
        }
    }
    // An existing output emptied for the run is removed too.
    put("model.raw", "older text\n");
    meshcvt::Options options;
    options.progress = [](std::uint64_t, std::uint64_t) { return false; };
    EXPECT_EQ(meshcvt::convert_file(input.c_str(), output.c_str(), options).outcome,
              meshcvt::Outcome::cancelled);
    EXPECT_FALSE(fs::exists(output));
}

// A line longer than a block is told of as it is read, block by block, and
// may be cancelled there: blanks without end are no trap.
TEST_F(Library, ProgressWithinALongLine)
{
    constexpr std::uint64_t blanks = 20 * 1024 * 1024;
    for (const bool cancel : {false, true}) {
        std::uint64_t given = 0;
        const auto read = [&given](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
            const std::string last = "1 2 3 4 5 6 7 8 9\n";
            if (given >= blanks + last.size())
                return 0;
            if (given >= blanks) {
                given += last.copy(buffer, capacity);
                return static_cast<std::ptrdiff_t>(last.size());
            }
            const std::size_t count = std::min<std::uint64_t>(capacity, blanks - given);
            std::memset(buffer, ' ', count);
            given += count;
            return static_cast<std::ptrdiff_t>(count);
        };
        std::uint64_t calls = 0;
        meshcvt::Options options;
        options.progress = [&calls, cancel](std::uint64_t, std::uint64_t bytes_read) {
            ++calls;
            return !(cancel && bytes_read > blanks / 2);
        };
        std::string raw;
        const meshcvt::Report report = meshcvt::convert_stream(
            read,
            [&raw](const char* data, std::size_t size) {
                raw.append(data, size);
                return true;
            },
            options);
        if (cancel) {
            EXPECT_EQ(report.outcome, meshcvt::Outcome::cancelled);
            EXPECT_LT(report.bytes_read, blanks);
            EXPECT_EQ(raw, "");
        } else {
            EXPECT_EQ(report.outcome, meshcvt::Outcome::completed);
            EXPECT_EQ(report.raw_lines_written, 1U);
            EXPECT_GE(calls, blanks / (64 * 1024)) << "not told of every block";
        }
    }
}

// An exception thrown by the caller's function cancels the conversion and
// comes out of the call once its files are closed and its threads joined.
TEST_F(Library, ExceptionsComeThrough)
{
    const std::string text = model_text(2'000'000, 22);
    const std::string input = put("model.txt", text);
    const std::string output = (folder / "model.raw").string();
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Held before = held();
        meshcvt::Options options;
        options.threads = threads;
        int calls = 0;
        options.progress = [&calls](std::uint64_t, std::uint64_t) -> bool {
            if (++calls == 3)
                throw std::runtime_error("stop here");
            return true;
        };
        EXPECT_THROW(meshcvt::convert_file(input.c_str(), output.c_str(), options),
                     std::runtime_error);
        EXPECT_EQ(calls, 3);
        EXPECT_FALSE(fs::exists(output));
        expect_nothing_left(before);

        std::size_t read_calls = 0;
        std::string raw;
        EXPECT_THROW(meshcvt::convert_stream(
                         [&](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
                             if (++read_calls == 4)
                                 throw std::logic_error("source gone");
                             std::memset(buffer, '\n', capacity);
                             return static_cast<std::ptrdiff_t>(capacity);
                         },
                         [&raw](const char* data, std::size_t size) {
                             raw.append(data, size);
                             return true;
                         },
                         meshcvt::Options{false, threads, {}}),
                     std::logic_error);
        EXPECT_EQ(read_calls, 4U) << "read again after the exception";
        expect_nothing_left(before);
    }
}

// Streams convert as files do, from a source that gives a few bytes at a
// time; a failing source is a read failure, a failing sink a write failure
// that counts only the lines it took.
TEST_F(Library, Streams)
{
    const std::string text = model_text(500'000, 23) + "1 2 3 4 5 6 7 8 9 2 2 2\r\n\x1a" + "1 2";
    const std::string input = put("model.txt", text);
    const std::string output = (folder / "model.raw").string();
    meshcvt::Options options;
    options.colour = true;
    const meshcvt::Report from_file = meshcvt::convert_file(input.c_str(), output.c_str(), options);
    const std::string expected = file_contents(output);

    std::istringstream txt(text);
    std::ostringstream raw;
    EXPECT_TRUE(same_report(meshcvt::convert_stream(txt, raw, options), expected_from(from_file)));
    EXPECT_TRUE(same_bytes(raw.str(), expected));

    std::size_t offered = 0;
    std::string taken;
    const meshcvt::Report failed_read = meshcvt::convert_stream(
        [&](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
            if (offered >= 200'000)
                return -1;
            const std::size_t count = std::min<std::size_t>({capacity, 13, text.size() - offered});
            std::memcpy(buffer, text.data() + offered, count);
            offered += count;
            return static_cast<std::ptrdiff_t>(count);
        },
        [&taken](const char* data, std::size_t size) {
            taken.append(data, size);
            return true;
        },
        options);
    EXPECT_EQ(failed_read.outcome, meshcvt::Outcome::read_failed);
    EXPECT_EQ(failed_read.system_error, 0);
    EXPECT_EQ(failed_read.bytes_read, offered);
    EXPECT_EQ(taken, expected.substr(0, taken.size()));
    EXPECT_EQ(failed_read.raw_lines_written,
              static_cast<std::uint64_t>(std::count(taken.begin(), taken.end(), '\n')));

    std::string sunk;
    int writes = 0;
    const meshcvt::Report failed_write = meshcvt::convert_stream(
        meshcvt::detail::TextSource{text},
        [&](const char* data, std::size_t size) {
            if (++writes == 3)
                return false;
            sunk.append(data, size);
            return true;
        },
        options);
    EXPECT_EQ(failed_write.outcome, meshcvt::Outcome::write_failed);
    EXPECT_EQ(sunk, expected.substr(0, sunk.size()));
    EXPECT_EQ(failed_write.raw_lines_written,
              static_cast<std::uint64_t>(std::count(sunk.begin(), sunk.end(), '\n')));
}

// Triangles read as values, under the rules of a conversion, and written
// again, give the program's RAW text, with and without the colour.
TEST_F(Library, TrianglesAsValues)
{
    const std::string utf16 = std::string("\xFF\xFE", 2) + [] {
        std::string units;
        for (const char c : std::string("1 2 3 4 5 6 7 8 9 0.5 0.5 0.5\r\n7 8 9 1 2 3 4 5 6\n"))
            units += std::string{c, '\0'};
        return units;
    }();
    const std::string inputs[] = {
        "\xEF\xBB\xBF"
        "1 2 3 4 5 6 7 8 9 1 1 1\r\n2 2 2 2 2 2 2 2 2\n",
        utf16,
        "1\r2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8 9\r\n",
        "1 2 3 4 5 6 7 8 9\n\x1a"
        "1 2 3 4 5 6 7 8 9\n",
        "1 2 3 4 5 6 7 8 9 0 0 0" + std::string(8 * 1024 * 1024, ' ') + "\n4 4 4 4 4 4 4 4 4 2 2 2",
        model_text(600'000, 24),
        "no triangles here\n",
    };
    for (const std::string& text : inputs) {
        SCOPED_TRACE(shown(text.substr(0, 60)));
        const std::string input = put("model.txt", text);
        meshcvt::Triangles triangles;
        const meshcvt::Report read = meshcvt::read_triangles(text, triangles);
        ASSERT_EQ(read.outcome, meshcvt::Outcome::completed);
        EXPECT_EQ(read.raw_lines_written, triangles.size());
        ASSERT_EQ(triangles.coordinates.size(), 9 * triangles.size());
        ASSERT_EQ(triangles.colours.size(), 3 * triangles.size());
        for (const bool colour : {false, true}) {
            meshcvt::Options options;
            options.colour = colour;
            const std::string output = (folder / "model.raw").string();
            const meshcvt::Report converted =
                meshcvt::convert_file(input.c_str(), output.c_str(), options);
            EXPECT_EQ(read.lines_read, converted.lines_read);
            EXPECT_EQ(read.raw_lines_written, converted.raw_lines_written);
            std::string raw;
            const meshcvt::Report written = meshcvt::write_triangles(triangles, raw, options);
            EXPECT_EQ(written.outcome, meshcvt::Outcome::completed);
            EXPECT_EQ(written.raw_lines_written, converted.raw_lines_written);
            EXPECT_EQ(written.colour_warning, converted.colour_warning);
            EXPECT_TRUE(same_bytes(raw, file_contents(output))) << "colour " << colour;
        }
    }
    // Colours held apart from a TXT line are written as given.
    const float coordinates[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float colours[3] = {2, 0, 0};
    std::string raw;
    meshcvt::Options colour;
    colour.colour = true;
    const meshcvt::Report written = meshcvt::write_triangles(
        coordinates, colours, 1,
        [&raw](const char* data, std::size_t size) {
            raw.append(data, size);
            return true;
        },
        colour);
    EXPECT_TRUE(written.colour_warning);
    EXPECT_EQ(raw, "2.000000 0.000000 0.000000 1.000000 2.000000 3.000000 4.000000 5.000000 "
                   "6.000000 7.000000 8.000000 9.000000\r\n");
}

// Arguments no call can take are MESHCVT_INVALID_ARGUMENT, never a crash,
// and a report too small to hold 2.0's fields is left alone.
TEST_F(Library, InvalidArguments)
{
    const std::string input = put("model.txt", "1 2 3 4 5 6 7 8 9\n");
    const std::string output = (folder / "model.raw").string();
    const auto reads = [](void*, char*, std::size_t) -> std::ptrdiff_t { return 0; };
    const auto writes = [](void*, const char*, std::size_t) { return 0; };
    const auto takes = [](void*, const float*, const float*, const unsigned char*, std::size_t) {
        return 0;
    };
    const float coordinates[9] = {};
    meshcvt_options old_options = MESHCVT_OPTIONS_INIT;
    old_options.size = sizeof old_options - 1;
    meshcvt_options no_size = MESHCVT_OPTIONS_INIT;
    no_size.size = 0;
    const meshcvt_options* const bad_options[] = {&old_options, &no_size};
    for (const meshcvt_options* options : bad_options) {
        EXPECT_EQ(meshcvt_convert_file(input.c_str(), output.c_str(), options, nullptr),
                  MESHCVT_INVALID_ARGUMENT);
        EXPECT_EQ(meshcvt_convert_stream(reads, nullptr, writes, nullptr, options, nullptr),
                  MESHCVT_INVALID_ARGUMENT);
        EXPECT_EQ(meshcvt_read_triangles(reads, nullptr, takes, nullptr, options, nullptr),
                  MESHCVT_INVALID_ARGUMENT);
        EXPECT_EQ(
            meshcvt_write_triangles(coordinates, nullptr, 1, writes, nullptr, options, nullptr),
            MESHCVT_INVALID_ARGUMENT);
    }
    meshcvt_report report = MESHCVT_REPORT_INIT;
    EXPECT_EQ(meshcvt_convert_file(nullptr, output.c_str(), nullptr, &report),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(report.status, MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_convert_file(input.c_str(), nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_convert_stream(nullptr, nullptr, writes, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_convert_stream(reads, nullptr, nullptr, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_read_triangles(reads, nullptr, nullptr, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_write_triangles(nullptr, nullptr, 1, writes, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_write_triangles(coordinates, nullptr, 1, nullptr, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_write_triangles(nullptr, nullptr, 0, writes, nullptr, nullptr, nullptr),
              MESHCVT_COMPLETED);
    float values[12];
    EXPECT_EQ(meshcvt_scan_txt_line(nullptr, nullptr, values), -1);
    EXPECT_EQ(meshcvt_format_raw_line(nullptr, nullptr, values, 9, 0), nullptr);
    char line[MESHCVT_RAW_LINE_MAX];
    EXPECT_EQ(meshcvt_format_raw_line(line, line + sizeof line, values, 10, 0), nullptr);

    meshcvt_report small = MESHCVT_REPORT_INIT;
    small.size = offsetof(meshcvt_report, colour_warning);  // smaller than any version's
    small.lines_read = 77;
    EXPECT_EQ(meshcvt_convert_file(input.c_str(), output.c_str(), nullptr, &small),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(small.lines_read, 77U);
    EXPECT_FALSE(fs::exists(output));

    // Text in memory that views the string it is converted into.
    std::string raw = "1 2 3 4 5 6 7 8 9\n";
    EXPECT_EQ(meshcvt::convert_text(raw, raw).outcome, meshcvt::Outcome::invalid_argument);
    EXPECT_EQ(raw, "1 2 3 4 5 6 7 8 9\n");
}

// A caller built against a later 2.x passes larger structs: the library
// reads and writes only 2.0's fields, and a caller built against 2.0 gets
// every field.
TEST_F(Library, StructsOfOtherSizes)
{
    const std::string input = put("model.txt", "1 2 3 4 5 6 7 8 9 0 0 2\n");
    const std::string output = (folder / "model.raw").string();
    struct LaterOptions {
        meshcvt_options options;
        int later_field;
    } later_options{MESHCVT_OPTIONS_INIT, 12345};
    later_options.options.size = sizeof later_options;
    later_options.options.colour = 1;
    struct LaterReport {
        meshcvt_report report;
        std::uint64_t later_field;
    } later_report{MESHCVT_REPORT_INIT, 777};
    later_report.report.size = sizeof later_report;
    EXPECT_EQ(meshcvt_convert_file(input.c_str(), output.c_str(), &later_options.options,
                                   &later_report.report),
              MESHCVT_COMPLETED);
    EXPECT_EQ(later_report.report.size, sizeof later_report);
    EXPECT_EQ(later_report.report.raw_lines_written, 1U);
    EXPECT_EQ(later_report.report.colour_warning, 1);
    EXPECT_EQ(later_report.later_field, 777U);

    const meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    std::memset(&report.status, 0xAB, sizeof report - offsetof(meshcvt_report, status));
    EXPECT_EQ(meshcvt_convert_file(input.c_str(), output.c_str(), &options, &report),
              MESHCVT_COMPLETED);
    EXPECT_EQ(report.size, sizeof report);
    EXPECT_EQ(report.status, MESHCVT_COMPLETED);
    EXPECT_EQ(report.system_error, 0);
    EXPECT_EQ(report.lines_read, 1U);
    EXPECT_EQ(report.bytes_read, 24U);
    EXPECT_EQ(report.raw_lines_written, 1U);
    EXPECT_EQ(report.colour_warning, 0);
}

#if !defined(_WIN32)
// Opens a pipe whose reader has gone; returns a name for its writing end.
std::string pipe_without_reader()
{
    int ends[2];
    if (pipe(ends) != 0)
        return "";
    close(ends[0]);
    return "/dev/fd/" + std::to_string(ends[1]);
}

// A write to a pipe whose reader has gone, or past the file-size limit, is a
// write failure with its errno, never a signal that ends the caller; the
// output then holds whole lines, as many as the report counts.
TEST_F(Library, ClosedPipeAndFileSizeLimitFailWrites)
{
    const std::string input = put("model.txt", model_text(1'000'000, 25));
    const int pipe_ended = in_child([&input] {
        meshcvt_report report = MESHCVT_REPORT_INIT;
        meshcvt_convert_file(input.c_str(), pipe_without_reader().c_str(), nullptr, &report);
        return report.status == MESHCVT_WRITE_FAILED && report.system_error == EPIPE ? 0 : 101;
    });
    EXPECT_EQ(pipe_ended, 0) << "a negative status is the signal that ended the process";
    // The reader leaves while a write is part-way: the write returns what
    // it wrote, and the signal comes all the same.
    const int reader_left = in_child([&input] {
        int ends[2];
        if (pipe(ends) != 0)
            return 100;
        const pid_t reader = fork();
        if (reader == 0) {
            close(ends[1]);
            char some[1000];
            _exit(read(ends[0], some, sizeof some) > 0 ? 0 : 1);
        }
        close(ends[0]);
        const std::string name = "/dev/fd/" + std::to_string(ends[1]);
        meshcvt_options options = MESHCVT_OPTIONS_INIT;
        options.threads = 1;
        meshcvt_report report = MESHCVT_REPORT_INIT;
        meshcvt_convert_file(input.c_str(), name.c_str(), &options, &report);
        waitpid(reader, nullptr, 0);
        return report.status == MESHCVT_WRITE_FAILED && report.system_error == EPIPE ? 0 : 101;
    });
    EXPECT_EQ(reader_left, 0) << "a negative status is the signal that ended the process";

    const std::string output = (folder / "limited.raw").string();
    for (const rlim_t limit : {1UL, 200UL, 4096UL, 70'000UL, 300'000UL}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes, " +
                         std::to_string(threads) + " threads");
            fs::remove(output);
            const int limited = in_child([&] {
                const rlimit size{limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
                meshcvt_options options = MESHCVT_OPTIONS_INIT;
                options.threads = threads;
                meshcvt_report report = MESHCVT_REPORT_INIT;
                meshcvt_convert_file(input.c_str(), output.c_str(), &options, &report);
                if (report.status != MESHCVT_WRITE_FAILED || report.system_error != EFBIG)
                    return 102;
                const std::string raw = file_contents(output);
                const auto lines =
                    static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n'));
                return report.raw_lines_written == lines && (raw.empty() || raw.back() == '\n')
                           ? 0
                           : 103;
            });
            EXPECT_EQ(limited, 0);
        }
    }
}

// A caller that blocks SIGPIPE or SIGXFSZ keeps its own pending one through
// a failed write, and is left none that the write raised.
TEST_F(Library, CallersBlockedSignalIsKeptAndTheWritesIsTakenBack)
{
    const std::string input = put("model.txt", model_text(10'000, 25));
    const std::string limited = (folder / "limited.raw").string();
    for (const int signal_number : {SIGPIPE, SIGXFSZ}) {
        for (const bool pending_before : {true, false}) {
            SCOPED_TRACE(std::string(signal_number == SIGPIPE ? "SIGPIPE" : "SIGXFSZ") +
                         (pending_before ? ", pending before" : ", none pending before"));
            const int status = in_child([&] {
                sigset_t blocked;
                sigemptyset(&blocked);
                sigaddset(&blocked, signal_number);
                pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                if (pending_before)
                    raise(signal_number);
                const rlimit size{4096, 4096};  // a write past it fails with SIGXFSZ
                if (signal_number == SIGXFSZ)
                    setrlimit(RLIMIT_FSIZE, &size);
                const std::string output =
                    signal_number == SIGPIPE ? pipe_without_reader() : limited;
                meshcvt_options options = MESHCVT_OPTIONS_INIT;
                options.threads = 1;
                meshcvt_report report = MESHCVT_REPORT_INIT;
                meshcvt_convert_file(input.c_str(), output.c_str(), &options, &report);
                const int error = signal_number == SIGPIPE ? EPIPE : EFBIG;
                if (report.status != MESHCVT_WRITE_FAILED || report.system_error != error)
                    return 101;
                sigset_t pending;
                sigpending(&pending);
                return sigismember(&pending, signal_number) == (pending_before ? 1 : 0) ? 0 : 102;
            });
            EXPECT_EQ(status, 0) << "102: the signal pending afterwards is not what the caller had";
        }
    }
}
#endif

}  // namespace
