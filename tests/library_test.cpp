// libmeshcvt as its users call it: through its one public header, linked
// as the shared library (the static one on Windows).
#include <meshcvt/meshcvt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

testing::AssertionResult same_report(const meshcvt::Report& found, const meshcvt::Report& expected)
{
    if (found.outcome == expected.outcome && found.lines_read == expected.lines_read &&
        found.raw_lines_written == expected.raw_lines_written &&
        found.colour_warning == expected.colour_warning)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "outcome " << static_cast<int>(found.outcome) << ", " << found.lines_read
           << " lines read, " << found.raw_lines_written << " written, warning "
           << found.colour_warning << "; expected " << static_cast<int>(expected.outcome) << ", "
           << expected.lines_read << ", " << expected.raw_lines_written << ", "
           << expected.colour_warning;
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
        meshcvt::Report report;
        bool posix_only;
    };
    const std::string raw = (folder / "scene.raw").string();
    const Case cases[] = {
        {"completed", input, raw, {meshcvt::Outcome::completed, 3, 2, true}, false},
        {"no input",
         (folder / "none.txt").string(),
         raw,
         {meshcvt::Outcome::input_not_opened, 0, 0, false},
         false},
        {"input is a folder",
         (folder / "folder").string(),
         raw,
         {meshcvt::Outcome::input_not_opened, 0, 0, false},
         false},
        {"same file", input, input, {meshcvt::Outcome::same_file, 0, 0, false}, false},
        {"same file by another name",
         input,
         (folder / "folder" / ".." / "scene.txt").string(),
         {meshcvt::Outcome::same_file, 0, 0, false},
         false},
        {"TXT output",
         input,
         older_txt,
         {meshcvt::Outcome::would_overwrite_txt, 0, 0, false},
         false},
        {"output in no folder",
         input,
         (folder / "none" / "scene.raw").string(),
         {meshcvt::Outcome::output_not_opened, 0, 0, false},
         false},
        {"read failure", "/proc/self/mem", raw, {meshcvt::Outcome::read_failed, 0, 0, false}, true},
        {"write failure", input, "/dev/full", {meshcvt::Outcome::write_failed, 3, 2, true}, true},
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
            EXPECT_TRUE(same_report(from_text, from_file));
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
            EXPECT_TRUE(same_report(reports[i], alone_reports[i])) << "conversion " << i;
            EXPECT_TRUE(same_bytes(raws[i], alone[i])) << "conversion " << i;
        }
    }
}

// The progress function is called on the calling thread, now and then, with
// counts that rise to the lines read.
TEST_F(Library, Progress)
{
    const std::string text = model_text(3'000'000, 20);
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::uint64_t> told;
        bool on_calling_thread = true;
        const std::thread::id caller = std::this_thread::get_id();
        meshcvt::Options options;
        options.threads = threads;
        options.progress = [&](std::uint64_t lines_read) {
            told.push_back(lines_read);
            on_calling_thread &= std::this_thread::get_id() == caller;
        };
        std::string raw;
        const meshcvt::Report report = meshcvt::convert_text(text, raw, options);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(on_calling_thread);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), report.lines_read);
        EXPECT_LT(told.size(), report.lines_read / 100) << "called for every line";
    }
}

}  // namespace
