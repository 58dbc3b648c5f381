// The conversion run with 1, 2, 3 and 8 threads on the same inputs must give
// the same console bytes, the same RAW bytes and the same status, whatever
// the input holds and wherever a read or a write fails. The run is called in
// this process; its console is caught through a pipe.
//
// On POSIX systems the test's own read() and pthread_create() stand in for
// the system's, which a Windows program cannot do: there the faults at chosen
// bytes and the count of threads are left out.
// This file defines read() in place of the system's. A fortified build
// (_FORTIFY_SOURCE) defines an inline read() of its own in <unistd.h>, which
// would collide with it; the rest of the program stays fortified.
#undef _FORTIFY_SOURCE

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "conversion.h"
#include "raw_lines.h"

// ---- Faults at a chosen byte, and threads counted ----

namespace {

std::atomic<int> threads_started{0};

}  // namespace

#if defined(_WIN32)

constexpr bool faults_can_be_made = false;

namespace {

int make_pipe(int ends[2]) { return _pipe(ends, 1 << 16, _O_BINARY); }
long read_end(int fd, char* buffer, unsigned size) { return _read(fd, buffer, size); }
int copy_descriptor(int fd) { return _dup(fd); }
void put_descriptor(int fd, int in_place_of) { _dup2(fd, in_place_of); }
void close_descriptor(int fd) { _close(fd); }
constexpr int standard_output = 1;

// Neither a read failure nor a file-size limit can be made here.
void note_failing_file(const std::string&) {}
void limit_file_size(long long) {}
void lift_file_size_limit() {}
std::atomic<long long> read_budget{-1};

}  // namespace

#else

constexpr bool faults_can_be_made = true;

namespace {

int make_pipe(int ends[2]) { return pipe(ends); }
long read_end(int fd, char* buffer, unsigned size)
{
    return static_cast<long>(syscall(SYS_read, fd, buffer, size));
}
int copy_descriptor(int fd) { return dup(fd); }
void put_descriptor(int fd, int in_place_of) { dup2(fd, in_place_of); }
void close_descriptor(int fd) { close(fd); }
constexpr int standard_output = STDOUT_FILENO;

// While `read_budget` is not negative, reads of the file with this device
// and inode give at most that many bytes in all, and then fail with EIO.
std::atomic<long long> read_budget{-1};
dev_t failing_device;
ino_t failing_inode;

void note_failing_file(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    failing_device = status.st_dev;
    failing_inode = status.st_ino;
}

rlimit unlimited{};

// A write past `size` bytes of a file fails (with SIGXFSZ ignored).
void limit_file_size(long long size)
{
    getrlimit(RLIMIT_FSIZE, &unlimited);
    if (size < 0)
        return;
    rlimit limited = unlimited;
    limited.rlim_cur = static_cast<rlim_t>(size);
    setrlimit(RLIMIT_FSIZE, &limited);
}

void lift_file_size_limit() { setrlimit(RLIMIT_FSIZE, &unlimited); }

}  // namespace

// Reads go through here: the program's own calls to read() resolve to this
// definition, linked into the test, which passes them on to the system.
extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    struct stat status {};
    if (read_budget.load() >= 0 && fstat(fd, &status) == 0 && status.st_dev == failing_device &&
        status.st_ino == failing_inode) {
        const long long left = read_budget.load();
        if (left == 0) {
            errno = EIO;
            return -1;
        }
        size = std::min<size_t>(size, static_cast<size_t>(left));
        const auto count = static_cast<ssize_t>(syscall(SYS_read, fd, buffer, size));
        if (count > 0)
            read_budget -= count;
        return count;
    }
    return static_cast<ssize_t>(syscall(SYS_read, fd, buffer, size));
}

// Counts the threads started, then starts them as the system does.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++threads_started;
    return create(thread, attributes, start, argument);
}

#endif

namespace {

std::string times(int count, const std::string& text)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// Lines as a modeller writes them, with a colour on about half (now and then
// out of range), and the odd line of text, blank line or lone line feed.
std::string model_text(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    char number[32];
    while (text.size() < size) {
        const auto kind = static_cast<unsigned>(random() % 50);
        if (kind == 0) {
            text += "object " + std::to_string(random() % 100) + "\r\n";
            continue;
        }
        if (kind == 1) {
            text += "\r\n";
            continue;
        }
        const int count = kind % 2 == 0 ? 12 : 9;
        for (int i = 0; i < count; ++i) {
            const long long millionths =
                static_cast<long long>(random() % 500'000'000) - (i < 9           ? 250'000'000
                                                                  : kind % 7 == 0 ? 200'000
                                                                                  : 0);
            std::snprintf(number, sizeof number, "%s%lld.%06lld ", millionths < 0 ? "-" : "",
                          std::llabs(millionths) / 1'000'000 % (i < 9 ? 1000 : 2),
                          std::llabs(millionths) % 1'000'000);
            text += number;
        }
        text.back() = '\r';
        text += kind % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

struct Outcome {
    int status;
    std::string console;
    std::string raw;
    int threads_started;
};

// Compares two texts that may be megabytes long: a failure names their sizes
// and where they first differ, not their bytes.
testing::AssertionResult same_text(const std::string& found, const std::string& expected)
{
    if (found == expected)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < found.size() && at < expected.size() && found[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << found.size() << " bytes, expected " << expected.size()
                                       << ", first different at byte " << at;
}

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// How a conversion is to fail: a read after `read_bytes` bytes of input, a
// write at `file_size` bytes of output.
struct Faults {
    long long read_bytes = -1;
    long long file_size = -1;
};

class ThreadCounts : public testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
            const fs::path chosen =
                fs::temp_directory_path() / ("meshcvt-threads-" + std::to_string(random()));
            if (fs::create_directory(chosen))
                folder = chosen.generic_string();
        }
        ASSERT_FALSE(folder.empty());
#if !defined(_WIN32)
        std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write instead
        std::signal(SIGPIPE, SIG_IGN);
#endif
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string input_path() const { return folder + "/scene.txt"; }
    std::string output_path() const { return folder + "/scene.raw"; }

    // Runs the conversion of `text` on `threads` threads, its standard output
    // caught in a pipe that another thread empties.
    Outcome convert(const std::string& text, bool colour, unsigned threads, const Faults& faults)
    {
        std::ofstream(input_path(), std::ios::binary | std::ios::trunc) << text;
        note_failing_file(input_path());

        int console[2];
        EXPECT_EQ(make_pipe(console), 0);
        std::string caught;
        std::thread drain([&caught, from = console[0]] {
            char buffer[4096];
            for (long count; (count = read_end(from, buffer, sizeof buffer)) > 0;)
                caught.append(buffer, static_cast<std::size_t>(count));
        });
        std::fflush(stdout);
        const int saved = copy_descriptor(standard_output);
        put_descriptor(console[1], standard_output);
        close_descriptor(console[1]);

        limit_file_size(faults.file_size);
        read_budget = faults.read_bytes;
        const int started_before = threads_started.load();
        const int result =
            convert_file(input_path().c_str(), output_path().c_str(), colour, threads);
        const int started = threads_started.load() - started_before;
        read_budget = -1;
        lift_file_size_limit();

        std::fflush(stdout);
        put_descriptor(saved, standard_output);
        close_descriptor(saved);
        drain.join();
        close_descriptor(console[0]);
        return {result, caught, contents(output_path()), started};
    }

    // Converts `text` on 1, 2, 3 and 8 threads; every run must give what the
    // one on a single thread gives, which is returned.
    Outcome same_on_any_thread_count(const std::string& text, bool colour,
                                     const Faults& faults = {})
    {
        const Outcome one = convert(text, colour, 1, faults);
        for (const unsigned threads : {2u, 3u, 8u}) {
            const Outcome many = convert(text, colour, threads, faults);
            EXPECT_EQ(many.status, one.status) << threads << " threads";
            EXPECT_TRUE(same_text(many.console, one.console)) << threads << " threads, console";
            EXPECT_TRUE(same_text(many.raw, one.raw)) << threads << " threads, RAW file";
        }
        EXPECT_GE(raw_lines(one.raw, colour), 0) << "a RAW line is not whole";
        return one;
    }

    std::string folder;
};

// The running count of a run of `lines` lines, then the line end.
std::string counts(std::size_t lines)
{
    std::string text;
    for (std::size_t line = 10; line <= lines; line += 10)
        text += std::to_string(line) + "\r";
    return text + "\n";
}

const std::string warning = "WARNING: Input file contains one or more illegal colour values.\n"
                            "Input file may not be in the correct format\n\n";

TEST_F(ThreadCounts, ModelFile)
{
    const std::string text = model_text(3'000'000, 1);  // some sixty blocks
    for (const bool colour : {false, true}) {
        const Outcome outcome = same_on_any_thread_count(text, colour);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(same_text(outcome.console, counts(txt_lines(text)) + (colour ? warning : "")));
    }
}

// Lines longer than a block, in a pipe-sized and a block-sized stretch, and a
// line whose twelve numbers are spread over more than a block.
TEST_F(ThreadCounts, LongLinesSpanBlocks)
{
    const std::string line = "1 2 3 4 5 6 7 8 9\n";
    std::string spread;
    for (const char* number : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0.5", "0.25", "1"})
        spread += std::string(30'000, ' ') + number;
    const std::string text = model_text(400'000, 2) + std::string(200'000, 'x') + "\n" +
                             model_text(131'000, 3) + std::string(block_text_size, ' ') + line +
                             spread + "\n" + model_text(500'000, 4) + std::string(1'000'000, '7') +
                             " 2 3 4 5 6 7 8 9\n" + line;
    const Outcome outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_text(outcome.console.substr(0, counts(txt_lines(text)).size()),
                          counts(txt_lines(text))));
}

TEST_F(ThreadCounts, TextModeAndOddBytes)
{
    std::string text = model_text(1'500'000, 5);
    text[300'000] = '\0';              // ends the scan of its line
    text[300'200] = '\r';              // a carriage return inside a line is dropped
    text[block_text_size - 1] = '\r';  // and one at a block's end
    text[700'000] = '\0';
    std::string ended = text;
    ended[1'000'000] = 26;  // Ctrl-Z ends the input
    for (const std::string& input : {text, ended}) {
        const Outcome outcome = same_on_any_thread_count(input, true);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(same_text(outcome.console, counts(txt_lines(input)) + warning));
    }
}

// Lines whose RAW text is four or five times as long as they are, more than a
// block's RAW room holds.
TEST_F(ThreadCounts, RawTextLongerThanTheBlock)
{
    const std::string text = times(40'000, "1 2 3 4 5 6 7 8 9\n1-2-3-4-5-6-7-8-9-1-1-1\n");
    const Outcome outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    const std::string raw =
        "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000\r\n"
        "-1.000000 -1.000000 -1.000000 1.000000 -2.000000 -3.000000 -4.000000 -5.000000 "
        "-6.000000 -7.000000 -8.000000 -9.000000\r\n";
    EXPECT_TRUE(same_text(outcome.raw, times(40'000, raw)));
}

// After a read fails, exactly the whole lines read before it are converted:
// also a line longer than a block when its line feed was read, and the
// lines after it.
TEST_F(ThreadCounts, ReadFailureAtAChosenByte)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "a Windows program cannot stand in for the system's read()";
    const std::string long_word = std::string(300'000, 'x') + "\n";
    const std::string long_triangle = "1 2 3 4 5 6 7 8 9" + std::string(200'000, ' ') + "\n";
    const std::string model = model_text(1'000'000, 6) + long_word + model_text(300'000, 7) +
                              long_triangle + model_text(100'000, 12);
    const long long line_end = static_cast<long long>(model.find('\n', 600'000) + 1);
    const auto word_end = static_cast<long long>(model.find(long_word) + long_word.size() - 1);
    const auto triangle_end =
        static_cast<long long>(model.find(long_triangle) + long_triangle.size() - 1);
    // A first line of 60,000 bytes, then 100 short ones.
    const std::string first_long = "1 2 3 4 5 6 7 8 9" + std::string(59'982, ' ') + "\n" +
                                   times(100, "1 2 3 4 5 6 7 8 9 0.5 0.25 1\n");
    const struct {
        const std::string& text;
        long long failing_at;
    } faults[] = {
        {model, 0},
        {model, 1},
        {model, static_cast<long long>(block_text_size)},
        {model, 600'000},
        {model, line_end},
        {model, 1'100'000},     // inside a long line
        {model, word_end + 1},  // just past a long line's end
        {model, word_end + 1000},
        {model, triangle_end + 1},
        {model, triangle_end + 1000},
        {first_long, 61'500},
        {first_long, 60'000},
        {first_long, 60'001},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(std::to_string(fault.text.size()) + " bytes failing at " +
                     std::to_string(fault.failing_at));
        Faults failing;
        failing.read_bytes = fault.failing_at;
        const Outcome outcome = same_on_any_thread_count(fault.text, true, failing);
        const std::string before = fault.text.substr(0, static_cast<std::size_t>(fault.failing_at));
        const std::string whole = before.substr(0, before.rfind('\n') + 1);
        EXPECT_EQ(outcome.status, 1);
        const std::string message = "\nUnable to read input file '" + input_path() + "'\n";
        ASSERT_GE(outcome.console.size(), message.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
        EXPECT_TRUE(same_text(outcome.raw, convert(whole, true, 1, {}).raw));
    }
}

// Carriage returns anywhere: alone and in runs of every length up to
// several blocks, inside numbers, lines and long lines, across the ends of
// blocks and parts. Every one is dropped, so the RAW file and the console
// are those of the text without them.
TEST_F(ThreadCounts, CarriageReturnsAnywhere)
{
    std::string without = model_text(1'500'000, 10);
    without.erase(std::remove(without.begin(), without.end(), '\r'), without.end());
    without += std::string(block_text_size * 3, ' ') + "1 2 3 4 5 6 7 8 9 1 1 1\n";
    const std::size_t runs[] = {2,
                                15,
                                16,
                                17,
                                4095,
                                block_text_size - 1,
                                block_text_size,
                                block_text_size + 1,
                                2 * block_text_size,
                                100'000};
    std::mt19937 random(11);
    std::string text;
    for (const char c : without) {
        text += c;
        const auto roll = random() % 100'000;
        if (roll < 2000)
            text += '\r';
        else if (roll < 2002)
            text += std::string(runs[random() % std::size(runs)], '\r');
    }
    const Outcome reference = convert(without, true, 1, {});
    const Outcome outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_text(outcome.console, reference.console));
    EXPECT_TRUE(same_text(outcome.raw, reference.raw));
}

// After a write fails, the RAW file holds whole lines, the same on any
// number of threads.
TEST_F(ThreadCounts, WriteFailureAtAChosenByte)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "file-size limits are POSIX";
    const std::string text = model_text(2'000'000, 8);
    const Outcome whole = convert(text, true, 1, {});
    const std::size_t line_end = whole.raw.find('\n', 1'000'000) + 1;
    for (const long long failing_at :
         {0LL, 5LL, 131'072LL, 1'000'000LL, static_cast<long long>(line_end)}) {
        SCOPED_TRACE(failing_at);
        Faults faults;
        faults.file_size = failing_at;
        const Outcome outcome = same_on_any_thread_count(text, true, faults);
        const std::string kept = whole.raw.substr(0, static_cast<std::size_t>(failing_at));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(same_text(outcome.raw, kept.substr(0, kept.rfind('\n') + 1)));
        const std::string message = "\nUnable to write output file '" + output_path() + "'\n";
        ASSERT_GE(outcome.console.size(), message.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
    }
}

// An input of one block is converted on the calling thread alone; a larger
// one on as many threads as asked for.
TEST_F(ThreadCounts, SmallInputStartsNoThread)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "a Windows program cannot stand in for the system's pthread_create()";
    EXPECT_EQ(convert(model_text(block_text_size / 2, 9), true, 8, {}).threads_started, 0);
    EXPECT_EQ(convert(model_text(1'000'000, 9), true, 3, {}).threads_started, 2);
}

}  // namespace
