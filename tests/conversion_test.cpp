// The conversion in this test's own process. The program's run of it with
// 1, 2, 3 and 8 threads on the same inputs must give the same console bytes,
// the same RAW bytes and the same status, whatever the input holds and
// wherever a read or a write fails; its console is caught through a pipe.
// Conversions that run at once must not touch each other.
//
// On POSIX systems the test's own read(), posix_memalign() and
// pthread_create() stand in for the system's, which a Windows program cannot
// do: there the faults at chosen bytes, memory that runs short and the count
// of threads are left out.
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_conversion.h"
#include "conversion.h"
#include "raw_lines.h"
#include "run.h"
#include "test_support.h"
#include "vector_paths.h"

using namespace meshcvt::core;
using namespace meshcvt::program;

// ---- Faults at a chosen byte, memory that runs short, and threads counted ----

namespace {

std::atomic<int> threads_started{0};

// How memory runs short and threads cannot be started, counted from the
// start of a run: while `failing_above` is not zero, a request for more
// than that many bytes fails; the allocation numbered `failing_allocation`
// fails, and so does every one from `failing_from` on; and the thread start
// numbered `failing_thread`. Negative numbers fail none.
struct Shortage {
    std::size_t failing_above = 0;
    int failing_allocation = -1;
    int failing_from = -1;
    int failing_thread = -1;
};
Shortage shortage;
std::atomic<int> allocations_made{0};
std::atomic<int> thread_starts_made{0};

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

// Whether the allocation or thread start numbered `made` fails.
bool fails(int made, int failing, int failing_from = -1)
{
    return made == failing || (failing_from >= 0 && made >= failing_from);
}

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

// Counts the threads started, then starts them as the system does, unless
// this one is to fail.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (fails(thread_starts_made++, shortage.failing_thread))
        return EAGAIN;
    ++threads_started;
    return create(thread, attributes, start, argument);
}

// The conversion's memory comes through here: its requests fail as
// `shortage` says, the rest are passed on to the system.
extern "C" int posix_memalign(void** memory, size_t alignment, size_t size)
{
    using Allocate = int (*)(void**, size_t, size_t);
    static const auto allocate = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "posix_memalign"));
    const int made = allocations_made++;
    if ((shortage.failing_above != 0 && size > shortage.failing_above) ||
        fails(made, shortage.failing_allocation, shortage.failing_from))
        return ENOMEM;
    return allocate(memory, alignment, size);
}

#endif

namespace {

struct RunResult {
    int status;
    std::string console;
    std::string raw;
    int threads_started;
    int allocations_made;
    int thread_starts_made;
};

// How a conversion is to fail: a read after `read_bytes` bytes of input, a
// write at `file_size` bytes of output, memory or threads as `memory` says.
struct Faults {
    long long read_bytes = -1;
    long long file_size = -1;
    Shortage memory{};
};

class Conversion : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_test_folder("meshcvt-conversion-").generic_string();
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
    RunResult convert(const std::string& text, bool colour, unsigned threads, const Faults& faults)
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
        shortage = faults.memory;
        allocations_made = 0;
        thread_starts_made = 0;
        const int started_before = threads_started.load();
        const int result =
            run_conversion(input_path().c_str(), output_path().c_str(), colour, threads);
        const int started = threads_started.load() - started_before;
        shortage = {};
        read_budget = -1;
        lift_file_size_limit();

        std::fflush(stdout);
        put_descriptor(saved, standard_output);
        close_descriptor(saved);
        drain.join();
        close_descriptor(console[0]);
        return {result,
                caught,
                file_contents(output_path()),
                started,
                allocations_made.load(),
                thread_starts_made.load()};
    }

    // Converts `text` on 1, 2, 3 and 8 threads; every run must give what the
    // one on a single thread gives, which is returned.
    RunResult same_on_any_thread_count(const std::string& text, bool colour,
                                       const Faults& faults = {})
    {
        const RunResult one = convert(text, colour, 1, faults);
        for (const unsigned threads : {2u, 3u, 8u}) {
            const RunResult many = convert(text, colour, threads, faults);
            EXPECT_EQ(many.status, one.status) << threads << " threads";
            EXPECT_TRUE(same_bytes(many.console, one.console)) << threads << " threads, console";
            EXPECT_TRUE(same_bytes(many.raw, one.raw)) << threads << " threads, RAW file";
        }
        EXPECT_GE(raw_lines(one.raw, colour), 0) << "a RAW line is not whole";
        return one;
    }

    std::string folder;
};

TEST_F(Conversion, ModelFile)
{
    const std::string text = model_text(3'000'000, 1);  // some sixty blocks
    for (const bool colour : {false, true}) {
        const RunResult outcome = same_on_any_thread_count(text, colour);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(same_bytes(outcome.console, counts(txt_lines(text)) + (colour ? warning : "")));
    }
}

// Lines longer than a block, in a pipe-sized and a block-sized stretch, and a
// line whose twelve numbers are spread over more than a block.
TEST_F(Conversion, LongLinesSpanBlocks)
{
    const std::string line = "1 2 3 4 5 6 7 8 9\n";
    std::string spread;
    for (const char* number : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0.5", "0.25", "1"})
        spread += std::string(30'000, ' ') + number;
    const std::string text = model_text(400'000, 2) + std::string(200'000, 'x') + "\n" +
                             model_text(131'000, 3) + std::string(block_text_size, ' ') + line +
                             spread + "\n" + model_text(500'000, 4) + std::string(1'000'000, '7') +
                             " 2 3 4 5 6 7 8 9\n" + line;
    const RunResult outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_bytes(outcome.console.substr(0, counts(txt_lines(text)).size()),
                           counts(txt_lines(text))));
}

TEST_F(Conversion, TextModeAndOddBytes)
{
    std::string text = model_text(1'500'000, 5);
    text[300'000] = '\0';              // ends the scan of its line
    text[300'200] = '\r';              // a carriage return inside a line is dropped
    text[block_text_size - 1] = '\r';  // and one at a block's end
    text[700'000] = '\0';
    std::string ended = text;
    ended[1'000'000] = 26;  // Ctrl-Z ends the input
    for (const std::string& input : {text, ended}) {
        const RunResult outcome = same_on_any_thread_count(input, true);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(same_bytes(outcome.console, counts(txt_lines(input)) + warning));
    }
}

// Lines whose RAW text is four or five times as long as they are, more than a
// block's RAW room holds.
TEST_F(Conversion, RawTextLongerThanTheBlock)
{
    const std::string text = times(40'000, "1 2 3 4 5 6 7 8 9\n1-2-3-4-5-6-7-8-9-1-1-1\n");
    const RunResult outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    const std::string raw =
        "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000\r\n"
        "-1.000000 -1.000000 -1.000000 1.000000 -2.000000 -3.000000 -4.000000 -5.000000 "
        "-6.000000 -7.000000 -8.000000 -9.000000\r\n";
    EXPECT_TRUE(same_bytes(outcome.raw, times(40'000, raw)));
}

// After a read fails, exactly the whole lines read before it are converted:
// also a line longer than a block when its line feed was read, and the
// lines after it.
TEST_F(Conversion, ReadFailureAtAChosenByte)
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
        const RunResult outcome = same_on_any_thread_count(fault.text, true, failing);
        const std::string before = fault.text.substr(0, static_cast<std::size_t>(fault.failing_at));
        const std::string whole = before.substr(0, before.rfind('\n') + 1);
        EXPECT_EQ(outcome.status, 1);
        const std::string message = "\nUnable to read input file '" + input_path() + "'\n";
        ASSERT_GE(outcome.console.size(), message.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
        EXPECT_TRUE(same_bytes(outcome.raw, convert(whole, true, 1, {}).raw));
    }
}

// Carriage returns anywhere: alone and in runs of every length up to
// several blocks, inside numbers, lines and long lines, across the ends of
// blocks and parts. Every one is dropped, so the RAW file and the console
// are those of the text without them.
TEST_F(Conversion, CarriageReturnsAnywhere)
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
    const RunResult reference = convert(without, true, 1, {});
    const RunResult outcome = same_on_any_thread_count(text, true);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_bytes(outcome.console, reference.console));
    EXPECT_TRUE(same_bytes(outcome.raw, reference.raw));
}

// Sets the environment variable that names the vector path a run takes, or
// removes it for a null `name`.
void name_vector_path(const char* name)
{
#if defined(_WIN32)
    _putenv_s("MESHCVT_VECTOR_PATH", name != nullptr ? name : "");
#else
    if (name != nullptr)
        setenv("MESHCVT_VECTOR_PATH", name, 1);
    else
        unsetenv("MESHCVT_VECTOR_PATH");
#endif
}

// Each vector path the processor has writes the bytes of the baseline path,
// on any number of threads; a name no processor has takes the best path.
TEST_F(Conversion, EveryVectorPathAlike)
{
    const std::string text = model_text(1'500'000, 12) +
                             "1 3420575.62500 2 3 4 5 6 7 8\n"  // a tie among plain numbers
                             "1 2  3 4 5 6 7 8 9 1 1 1\n"
                             "-.5 +.5 5. 0000000000000001 1 2 3 4 5 6 7 8\n"
                             "1 2 3 1e1 4 5 6 7 8 9 1 1\n";
    name_vector_path("baseline");
    const RunResult baseline = convert(text, true, 1, {});
    std::vector<const char*> names = {"no such path"};
    for (int i = 1; i < vector_path_count; ++i)
        names.push_back(vector_path_name(static_cast<VectorPath>(i)));
    for (const char* const name : names) {
        SCOPED_TRACE(name);
        name_vector_path(name);
        const RunResult outcome = same_on_any_thread_count(text, true);
        EXPECT_EQ(outcome.status, baseline.status);
        EXPECT_TRUE(same_bytes(outcome.console, baseline.console));
        EXPECT_TRUE(same_bytes(outcome.raw, baseline.raw));
    }
    name_vector_path(nullptr);
}

// The environment names any path the processor has; an empty value, an
// unknown name or none leaves the best one, which no later path outdoes.
TEST(VectorPaths, ChosenByTheEnvironment)
{
    name_vector_path(nullptr);
    const VectorPath best = vector_path_for_run();
    EXPECT_TRUE(processor_has(best));
    for (int i = static_cast<int>(best) + 1; i < vector_path_count; ++i)
        EXPECT_FALSE(processor_has(static_cast<VectorPath>(i)));
    const VectorPaths available = available_vector_paths();
    ASSERT_GE(available.count, 1);
    EXPECT_EQ(available.paths[0], VectorPath::baseline);
    EXPECT_EQ(available.paths[available.count - 1], best);
    for (const char* const name : {"", "AVX2", "no such path"}) {
        name_vector_path(name);
        EXPECT_EQ(vector_path_for_run(), best) << '"' << name << '"';
    }
    for (const VectorPath path : available_vector_paths()) {
        name_vector_path(vector_path_name(path));
        EXPECT_EQ(vector_path_for_run(), path) << vector_path_name(path);
    }
    name_vector_path(nullptr);
}

// After a write fails, the RAW file holds whole lines, the same on any
// number of threads.
TEST_F(Conversion, WriteFailureAtAChosenByte)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "file-size limits are POSIX";
    const std::string text = model_text(2'000'000, 8);
    const RunResult whole = convert(text, true, 1, {});
    const std::size_t line_end = whole.raw.find('\n', 1'000'000) + 1;
    for (const long long failing_at :
         {0LL, 5LL, 131'072LL, 1'000'000LL, static_cast<long long>(line_end)}) {
        SCOPED_TRACE(failing_at);
        Faults faults;
        faults.file_size = failing_at;
        const RunResult outcome = same_on_any_thread_count(text, true, faults);
        const std::string kept = whole.raw.substr(0, static_cast<std::size_t>(failing_at));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(same_bytes(outcome.raw, kept.substr(0, kept.rfind('\n') + 1)));
        const std::string message = "\nUnable to write output file '" + output_path() + "'\n";
        ASSERT_GE(outcome.console.size(), message.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
    }
}

// An input of one block is converted on the calling thread alone; a larger
// one on as many threads as asked for.
TEST_F(Conversion, SmallInputStartsNoThread)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "a Windows program cannot stand in for the system's pthread_create()";
    EXPECT_EQ(convert(model_text(block_text_size / 2, 9), true, 8, {}).threads_started, 0);
    EXPECT_EQ(convert(model_text(1'000'000, 9), true, 3, {}).threads_started, 2);
}

// What a conversion of a file reported and wrote, with the counts its
// progress function was told, which must rise to the lines read.
struct Converted {
    meshcvt_report report;
    std::string raw;
    std::uint64_t last_told;
    bool told_in_order;
};

int tell(void* context, std::uint64_t count, std::uint64_t)
{
    Converted& converted = *static_cast<Converted*>(context);
    converted.told_in_order &= count >= converted.last_told;
    converted.last_told = count;
    return 0;
}

Converted convert_reporting(const std::string& input, const std::string& output, unsigned threads)
{
    Converted converted{};
    converted.told_in_order = true;
    converted.report = MESHCVT_REPORT_INIT;
    const meshcvt_options options{sizeof options, 1, threads, tell, &converted};
    meshcvt_convert_file(input.c_str(), output.c_str(), &options, &converted.report);
    converted.raw = file_contents(output);
    return converted;
}

void expect_same(const Converted& found, const Converted& alone)
{
    EXPECT_EQ(found.report.status, MESHCVT_COMPLETED);
    EXPECT_EQ(found.report.lines_read, alone.report.lines_read);
    EXPECT_EQ(found.report.raw_lines_written, alone.report.raw_lines_written);
    EXPECT_EQ(found.report.colour_warning, alone.report.colour_warning);
    EXPECT_TRUE(same_bytes(found.raw, alone.raw));
    EXPECT_TRUE(found.told_in_order);
    EXPECT_EQ(found.last_told, found.report.lines_read);
}

// Two conversions at once, each on three threads of its own, in one
// process: each reports and writes what it does alone.
TEST_F(Conversion, TwoRunsAtOnce)
{
    const std::string first = folder + "/first.txt";
    const std::string second = folder + "/second.txt";
    std::ofstream(first, std::ios::binary) << model_text(2'000'000, 13);
    std::ofstream(second, std::ios::binary)
        << model_text(700'000, 14) + std::string(200'000, 'x') + "\n" + model_text(700'000, 15);
    const Converted first_alone = convert_reporting(first, folder + "/first-alone.raw", 3);
    const Converted second_alone = convert_reporting(second, folder + "/second-alone.raw", 3);
    EXPECT_EQ(first_alone.report.raw_lines_written,
              static_cast<std::uint64_t>(raw_lines(first_alone.raw, true)));
    EXPECT_TRUE(first_alone.report.colour_warning);

    Converted second_at_once{};
    std::thread other(
        [&] { second_at_once = convert_reporting(second, folder + "/second.raw", 3); });
    const Converted first_at_once = convert_reporting(first, folder + "/first.raw", 3);
    other.join();
    expect_same(first_at_once, first_alone);
    expect_same(second_at_once, second_alone);
}

// With too little memory for the blocks asked for, fewer threads do the
// work, to the same bytes; with too little for even one thread's, the run
// says so before the output is touched.
TEST_F(Conversion, MemoryRunsShort)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "a Windows program cannot stand in for the system's allocations";
    const std::string text = model_text(1'000'000, 16);
    const RunResult plenty = convert(text, true, 8, {});
    Faults two_threads;
    two_threads.memory.failing_above = 1'000'000;  // two threads' blocks fit, four threads' do not
    const RunResult fewer = convert(text, true, 8, two_threads);
    std::ofstream(output_path(), std::ios::binary | std::ios::trunc) << "an older RAW file";
    Faults no_thread;
    no_thread.memory.failing_above = 100'000;  // not even one thread's
    const RunResult none = convert(text, true, 8, no_thread);
    EXPECT_EQ(fewer.status, 0);
    EXPECT_TRUE(same_bytes(fewer.console, plenty.console));
    EXPECT_TRUE(same_bytes(fewer.raw, plenty.raw));
    EXPECT_EQ(fewer.threads_started, 1);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.console, "Not enough memory to convert '" + input_path() + "'\n");
    EXPECT_EQ(none.raw, "an older RAW file");
}

// Each allocation of a run fails in turn, alone and with every one after it,
// and so does each thread start: the run converts to the same bytes on
// fewer threads, or says that memory ran short before the output is
// touched. Nothing ends the program.
TEST_F(Conversion, EachAllocationFailsInTurn)
{
    if (!faults_can_be_made)
        GTEST_SKIP() << "a Windows program cannot stand in for the system's allocations";
    const std::string text = model_text(300'000, 17);  // several blocks: workers start
    const RunResult plenty = convert(text, true, 4, {});
    ASSERT_EQ(plenty.status, 0);
    ASSERT_GT(plenty.allocations_made, 0);
    ASSERT_EQ(plenty.thread_starts_made, 3);
    const std::string older = "an older RAW file";
    auto expect_converted_or_refused = [&](const RunResult& outcome) {
        if (outcome.status == 0) {
            EXPECT_TRUE(same_bytes(outcome.console, plenty.console));
            EXPECT_TRUE(same_bytes(outcome.raw, plenty.raw));
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.console, "Not enough memory to convert '" + input_path() + "'\n");
            EXPECT_EQ(outcome.raw, older);
        }
    };
    for (int failing = 0; failing < plenty.allocations_made; ++failing) {
        for (const bool and_after : {false, true}) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + (and_after ? " and after" : ""));
            std::ofstream(output_path(), std::ios::binary | std::ios::trunc) << older;
            Faults faults;
            (and_after ? faults.memory.failing_from : faults.memory.failing_allocation) = failing;
            expect_converted_or_refused(convert(text, true, 4, faults));
        }
    }
    std::ofstream(output_path(), std::ios::binary | std::ios::trunc) << older;
    Faults all;
    all.memory.failing_from = 0;
    EXPECT_EQ(convert(text, true, 4, all).status, 1);
    for (int failing = 0; failing < plenty.thread_starts_made; ++failing) {
        SCOPED_TRACE("thread start " + std::to_string(failing));
        Faults faults;
        faults.memory.failing_thread = failing;
        const RunResult outcome = convert(text, true, 4, faults);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.threads_started, failing);
        expect_converted_or_refused(outcome);
    }
}

}  // namespace
