// Text from a caller's source converted into a named RAW file
// (meshcvt_convert_stream_file): the bytes and report of convert_file for
// the same text; the output opened, checked, refused and removed as
// convert_file does, against the file the text comes from, under any name;
// that file never read; a failed read and a cancellation as a conversion's.
// Through the public headers, linked as the shared library (the static one
// on Windows).
#include <meshcvt/meshcvt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class StreamFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_test_folder("meshcvt-stream-file-");
        ASSERT_FALSE(folder.empty());
        // Several blocks, lines with a colour out of range and stray ones.
        text = model_text(1'000'000, 59) + "1 2 3 4 5 6 7 8 9 2 2 2\r\nobject\n1 2";
        input = put("model.txt", text);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string put(const std::string& name, const std::string& contents) const
    {
        std::ofstream(folder / name, std::ios::binary) << contents;
        return (folder / name).string();
    }

    fs::path folder;
    std::string text;
    std::string input;
};

// A source of text in memory, in reads of at most `most` bytes, that fails
// once `fail_at` bytes are given; it counts its reads.
struct Source {
    const std::string& text;
    std::size_t most;
    std::size_t fail_at;
    std::size_t given = 0;
    int reads = 0;
    bool failed = false;

    static std::ptrdiff_t read(void* context, char* buffer, std::size_t capacity)
    {
        auto& self = *static_cast<Source*>(context);
        ++self.reads;
        self.failed = self.given >= self.fail_at;
        if (self.failed)
            return -1;
        const std::size_t count =
            std::min({capacity, self.most, self.text.size() - self.given, self.fail_at - self.given});
        std::memcpy(buffer, self.text.data() + self.given, count);
        self.given += count;
        return static_cast<std::ptrdiff_t>(count);
    }
};

meshcvt_options options_with(unsigned threads)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = 1;
    options.threads = threads;
    return options;
}

// A progress function that keeps the counts of each call, and answers 0
// until `source` has failed, then `answer_after_failure`: a caller whose
// read failed because it was itself cancelled.
struct Progress {
    const Source& source;
    int answer_after_failure;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls{};  // lines and bytes read
    std::size_t calls_after_failure = 0;
    std::size_t first_after_failure = SIZE_MAX;  // the index of the first in `calls`

    static int tell(void* context, std::uint64_t lines_read, std::uint64_t bytes_read)
    {
        auto& self = *static_cast<Progress*>(context);
        self.calls.emplace_back(lines_read, bytes_read);
        if (!self.source.failed)
            return 0;
        if (self.calls_after_failure++ == 0)
            self.first_after_failure = self.calls.size() - 1;
        return self.answer_after_failure;
    }

    meshcvt_options options(unsigned threads)
    {
        meshcvt_options given = options_with(threads);
        given.progress = tell;
        given.progress_context = this;
        return given;
    }
};

// The bytes and the report of convert_file for the same text, on 1 and 8
// threads, whether the text's file is named or not; the C++ calls alike.
TEST_F(StreamFile, WritesWhatConvertFileWrites)
{
    const std::string expected_output = (folder / "expected.raw").string();
    const std::string output = (folder / "model.raw").string();
    for (const unsigned threads : {1u, 8u}) {
        const meshcvt_options options = options_with(threads);
        meshcvt_report expected = MESHCVT_REPORT_INIT;
        ASSERT_EQ(meshcvt_convert_file(input.c_str(), expected_output.c_str(), &options, &expected),
                  MESHCVT_COMPLETED);
        const std::string expected_raw = file_contents(expected_output);
        for (const bool named : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + (named ? "named" : "no name"));
            put("model.raw", "older text, longer than nothing");
            Source source{text, 4093, SIZE_MAX};
            meshcvt_report report = MESHCVT_REPORT_INIT;
            EXPECT_EQ(meshcvt_convert_stream_file(Source::read, &source,
                                                  named ? input.c_str() : nullptr, output.c_str(),
                                                  &options, &report),
                      MESHCVT_COMPLETED);
            EXPECT_TRUE(same_bytes(file_contents(output), expected_raw));
            EXPECT_EQ(report.status, MESHCVT_COMPLETED);
            EXPECT_EQ(report.bytes_read, text.size());
            EXPECT_EQ(report.bytes_read, expected.bytes_read);
            EXPECT_EQ(report.lines_read, expected.lines_read);
            EXPECT_EQ(report.raw_lines_written, expected.raw_lines_written);
            EXPECT_EQ(report.warnings, expected.warnings);
            EXPECT_EQ(report.warnings, static_cast<unsigned>(MESHCVT_WARNING_COLOUR));
            EXPECT_EQ(report.skipped_lines, expected.skipped_lines);
            EXPECT_EQ(report.first_skipped_line, expected.first_skipped_line);
            EXPECT_EQ(report.first_colour_warning_line, expected.first_colour_warning_line);
            EXPECT_EQ(file_contents(input), text);
        }
        fs::remove(output);
        std::istringstream txt(text);
        const meshcvt::Report from_stream = meshcvt::convert_stream_file(
            txt, input.c_str(), output.c_str(), meshcvt::Options{true, threads, {}});
        EXPECT_EQ(from_stream.outcome, meshcvt::Outcome::completed);
        EXPECT_EQ(from_stream.bytes_read, text.size());
        EXPECT_TRUE(same_bytes(file_contents(output), expected_raw));
    }
}

// Refused as convert_file refuses its output: the file the text comes from
// under any name, an existing TXT file, a name that leads nowhere; nothing
// read, and every file as it was. A name of the text's file that cannot be
// opened is input_not_opened.
TEST_F(StreamFile, RefusedAsConvertFileRefuses)
{
    const std::string older_txt = put("older.txt", "1 1 1 1 1 1 1 1 1\n");
    const std::string raw = (folder / "model.raw").string();
    fs::create_directory(folder / "folder");
    fs::create_hard_link(input, folder / "hard.raw");
#if !defined(_WIN32)
    fs::create_symlink("model.txt", folder / "soft.raw");
#endif
    const std::string missing = (folder / "missing.txt").string();
    const std::string a_folder = (folder / "folder").string();
    const struct {
        const char* title;
        const char* input_name;
        std::string output;
        meshcvt_status status;
        int system_error;
    } cases[] = {
        {"the text's file", input.c_str(), input, MESHCVT_SAME_FILE, 0},
        {"by another path", input.c_str(), (folder / "folder" / ".." / "model.txt").string(),
         MESHCVT_SAME_FILE, 0},
        {"by a hard link", input.c_str(), (folder / "hard.raw").string(), MESHCVT_SAME_FILE, 0},
#if !defined(_WIN32)
        {"by a symbolic link", input.c_str(), (folder / "soft.raw").string(), MESHCVT_SAME_FILE,
         0},
#endif
        {"a TXT file", input.c_str(), older_txt, MESHCVT_WOULD_OVERWRITE_TXT, 0},
        {"a TXT file, no name", nullptr, older_txt, MESHCVT_WOULD_OVERWRITE_TXT, 0},
        {"the text's file, no name", nullptr, input, MESHCVT_WOULD_OVERWRITE_TXT, 0},
        {"no such input", missing.c_str(), raw, MESHCVT_INPUT_NOT_OPENED, ENOENT},
        {"input a folder", a_folder.c_str(), raw, MESHCVT_INPUT_NOT_OPENED, EISDIR},
        {"output in no folder", input.c_str(), (folder / "none" / "model.raw").string(),
         MESHCVT_OUTPUT_NOT_OPENED, ENOENT},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.title);
        Source source{text, SIZE_MAX, SIZE_MAX};
        meshcvt_report report = MESHCVT_REPORT_INIT;
        const meshcvt_options options = options_with(2);
        EXPECT_EQ(meshcvt_convert_stream_file(Source::read, &source, expected.input_name,
                                              expected.output.c_str(), &options, &report),
                  expected.status);
        EXPECT_EQ(report.status, expected.status);
        EXPECT_EQ(report.system_error, expected.system_error);
        EXPECT_EQ(source.reads, 0) << "the text was read for a run that never began";
        EXPECT_EQ(file_contents(input), text);
        EXPECT_EQ(file_contents(folder / "hard.raw"), text);
        EXPECT_EQ(file_contents(older_txt), "1 1 1 1 1 1 1 1 1\n");
        EXPECT_FALSE(fs::exists(raw));
        EXPECT_FALSE(fs::exists(missing));
    }
    Source source{text, SIZE_MAX, SIZE_MAX};
    EXPECT_EQ(meshcvt_convert_stream_file(nullptr, &source, input.c_str(), raw.c_str(), nullptr,
                                          nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(meshcvt_convert_stream_file(Source::read, &source, input.c_str(), nullptr, nullptr,
                                          nullptr),
              MESHCVT_INVALID_ARGUMENT);
    EXPECT_EQ(source.reads, 0);
}

// A cancelled run removes its output; a read that fails leaves the whole
// lines read before it, as many as the report counts, and a C++ source that
// throws fails the read and its exception comes through.
TEST_F(StreamFile, CancelledAndFailedReads)
{
    const std::string output = (folder / "model.raw").string();
    const std::string expected_output = (folder / "expected.raw").string();
    const meshcvt_options colour = options_with(1);
    ASSERT_EQ(meshcvt_convert_file(input.c_str(), expected_output.c_str(), &colour, nullptr),
              MESHCVT_COMPLETED);
    const std::string expected = file_contents(expected_output);
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        meshcvt_options options = options_with(threads);
        int calls = 0;
        options.progress = [](void* context, std::uint64_t, std::uint64_t) {
            return ++*static_cast<int*>(context) == 3 ? 1 : 0;
        };
        options.progress_context = &calls;
        put("model.raw", "older text");
        Source source{text, SIZE_MAX, SIZE_MAX};
        meshcvt_report report = MESHCVT_REPORT_INIT;
        EXPECT_EQ(meshcvt_convert_stream_file(Source::read, &source, input.c_str(), output.c_str(),
                                              &options, &report),
                  MESHCVT_CANCELLED);
        EXPECT_EQ(report.raw_lines_written, 0U);
        EXPECT_FALSE(fs::exists(output)) << "a cancelled output is left";
        EXPECT_EQ(file_contents(input), text);

        Source failing{text, 1000, 300'000};
        EXPECT_EQ(meshcvt_convert_stream_file(Source::read, &failing, input.c_str(), output.c_str(),
                                              &colour, &report),
                  MESHCVT_READ_FAILED);
        EXPECT_EQ(report.system_error, 0);
        EXPECT_EQ(report.bytes_read, 300'000U);
        const std::string raw = file_contents(output);
        EXPECT_GT(raw.size(), 0U);
        EXPECT_EQ(raw, expected.substr(0, raw.size()));
        EXPECT_EQ(raw.back(), '\n');
        EXPECT_EQ(report.raw_lines_written,
                  static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n')));
    }
    EXPECT_THROW(meshcvt::convert_stream_file(
                     [](char*, std::size_t) -> std::ptrdiff_t {
                         throw std::runtime_error("the source is gone");
                     },
                     input.c_str(), output.c_str()),
                 std::runtime_error);
    EXPECT_EQ(file_contents(output), "");
    EXPECT_EQ(file_contents(input), text);
}

// The progress function is told once more after a read that fails, at the
// first read, after some blocks, inside a line longer than a block, and
// after one with no whole line read since: a non-zero answer then cancels
// the run, its output removed, and 0 leaves it a failed read with the whole
// lines read before the failure.
TEST_F(StreamFile, FailedReadToldToProgress)
{
    const std::string before_long_line = model_text(150'000, 7);
    const std::string long_text = before_long_line + "1 2 3 4 5 6 7 8 9" +
                                  std::string(200'000, ' ') + "\n" + model_text(100'000, 8);
    // Its line feed the last byte of the third 48 KiB block, as the library reads them.
    const std::size_t block = 48 * 1024;
    const std::string long_first = "1 2 3 4 5 6 7 8 9" + std::string(3 * block - 18, ' ') + "\n" +
                                   times(10, "1 2 3 4 5 6 7 8 9\n");
    const std::string output = (folder / "model.raw").string();
    const struct {
        const char* title;
        const std::string& text;
        std::size_t fail_at;
    } cases[] = {
        {"at the first read", text, 0},
        {"after some blocks", text, text.find('\n', 300'000) + 1},
        {"inside a long line", long_text, before_long_line.size() + 100'000},
        {"in the line after a long line", long_first, 3 * block + 5},
    };
    for (const auto& failure : cases) {
        Source whole{failure.text, SIZE_MAX, SIZE_MAX};
        const meshcvt_options colour = options_with(1);
        ASSERT_EQ(meshcvt_convert_stream_file(Source::read, &whole, nullptr, output.c_str(),
                                              &colour, nullptr),
                  MESHCVT_COMPLETED);
        const std::string expected = file_contents(output);
        for (const unsigned threads : {1u, 8u}) {
            for (const int answer : {1, 0}) {
                SCOPED_TRACE(std::string(failure.title) + ", " + std::to_string(threads) +
                             " threads, answer " + std::to_string(answer));
                put("model.raw", "older text");
                Source failing{failure.text, 1000, failure.fail_at};
                Progress progress{failing, answer};
                const meshcvt_options options = progress.options(threads);
                meshcvt_report report = MESHCVT_REPORT_INIT;
                const meshcvt_status status = meshcvt_convert_stream_file(
                    Source::read, &failing, nullptr, output.c_str(), &options, &report);
                ASSERT_TRUE(failing.failed);
                EXPECT_EQ(report.status, status);
                EXPECT_EQ(report.bytes_read, failure.fail_at);
                if (answer != 0) {
                    EXPECT_EQ(status, MESHCVT_CANCELLED);
                    EXPECT_EQ(progress.calls_after_failure, 1U);
                    EXPECT_EQ(report.raw_lines_written, 0U);
                    EXPECT_FALSE(fs::exists(output)) << "a cancelled output is left";
                    continue;
                }
                EXPECT_EQ(status, MESHCVT_READ_FAILED);
                ASSERT_TRUE(fs::exists(output));
                const std::string raw = file_contents(output);
                EXPECT_EQ(raw, expected.substr(0, raw.size()));
                EXPECT_TRUE(raw.empty() || raw.back() == '\n');
                EXPECT_EQ(report.raw_lines_written,
                          static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n')));
                EXPECT_EQ(raw.empty(), failure.fail_at == 0);
            }
        }
    }
    // The same for a sink: the cancel comes through convert_stream too.
    Source failing{text, 1000, 0};
    Progress progress{failing, 1};
    const meshcvt_options options = progress.options(2);
    EXPECT_EQ(meshcvt_convert_stream(
                  Source::read, &failing, [](void*, const char*, std::size_t) { return 0; },
                  nullptr, &options, nullptr),
              MESHCVT_CANCELLED);
    EXPECT_EQ(progress.calls_after_failure, 1U);
}

// A run whose reads fail calls the progress function exactly once more
// than one whose source ends where the failure came, with the same counts
// otherwise, and that once with the bytes read so far; a run whose reads
// never fail, no more than its blocks ask for.
TEST_F(StreamFile, ProgressToldOnceMoreOnlyWhenReadFails)
{
    const std::string output = (folder / "model.raw").string();
    const std::string small = times(3, "1 2 3 4 5 6 7 8 9\n");
    const struct {
        const std::string& text;
        std::size_t fail_at;
        std::size_t calls_when_ended;  // SIZE_MAX where the blocks decide it
    } cases[] = {
        {small, 0, 0},
        {small, small.size(), 1},
        {text, text.find('\n', 300'000) + 1, SIZE_MAX},
    };
    for (const auto& failure : cases) {
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(std::to_string(failure.fail_at) + " bytes, " + std::to_string(threads) +
                         " threads");
            const std::string head = failure.text.substr(0, failure.fail_at);
            Source ending{head, 1000, SIZE_MAX};
            Progress told_when_ended{ending, 1};
            meshcvt_options options = told_when_ended.options(threads);
            ASSERT_EQ(meshcvt_convert_stream_file(Source::read, &ending, nullptr, output.c_str(),
                                                  &options, nullptr),
                      MESHCVT_COMPLETED);
            EXPECT_EQ(told_when_ended.calls_after_failure, 0U);
            EXPECT_TRUE(failure.calls_when_ended == SIZE_MAX ||
                        told_when_ended.calls.size() == failure.calls_when_ended);
            Source failing{failure.text, 1000, failure.fail_at};
            Progress told_when_failed{failing, 0};
            options = told_when_failed.options(threads);
            ASSERT_EQ(meshcvt_convert_stream_file(Source::read, &failing, nullptr, output.c_str(),
                                                  &options, nullptr),
                      MESHCVT_READ_FAILED);
            ASSERT_EQ(told_when_failed.calls.size(), told_when_ended.calls.size() + 1);
            const std::size_t extra = told_when_failed.first_after_failure;
            EXPECT_EQ(told_when_failed.calls[extra].second, failure.fail_at);
            auto calls = told_when_failed.calls;
            calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(extra));
            EXPECT_EQ(calls, told_when_ended.calls);
        }
    }
}

}  // namespace
