// Checks the value writer and the number reader on every float, or on an
// evenly spaced part of them, against the C library. A float has only 2^32
// bit patterns, so "every" is within reach: minutes for the writer, about two
// hours for the reader on its three paths, on two cores.
//
// Usage: exhaustive_check CHECK [--from BITS] [--to BITS] [--stride N]
//                               [--offset K] [--edges] [--threads T]
//
//   writer     every pattern: format_raw_value against printf("%f") of the
//              float widened to double; infinities and not-a-numbers against
//              "+INF", "-INF", "+NAN" and "-NAN" by their sign bit.
//   reader     every finite float in four spellings: "%.9g" (the shortest
//              text that reads back to it, or near), "%f", and "%.17g" of
//              the nearest double below it and above it; the scanner's
//              float against strtof's, bit for bit.
//   midpoints  the exact decimal expansion of the point halfway between each
//              finite float and the next one away from zero (past the
//              largest, the point where rounding goes to infinity), long and
//              in its shortest fixed notation, which must round to even;
//              that text with a non-zero digit far past its last, which must
//              round away from zero; and that text a unit of its last digit
//              less, which must round toward zero. Against that rule, and
//              the long texts against strtof too.
//
//   --from, --to   the first and last bit pattern, inclusive (hex with 0x)
//   --stride N     only every Nth pattern, starting at --from plus --offset
//   --edges        midpoints only among the subnormals and in the top binade,
//                  of both signs
//   --threads T    threads to use (default: every core)
//
// Prints its progress, the first mismatches with their bit patterns, and as
// its last line "N passed, M failed", counting texts compared; exits with 1
// when any failed.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "float_to_fixed.h"
#include "line_text.h"
#include "triangle_format.h"
#include "vector_paths.h"

using namespace meshcvt::core;

namespace {

using Clock = std::chrono::steady_clock;

// The outcome of one pattern: texts compared, texts that failed, and what
// the first failure was.
struct Result {
    int passed;
    int failed;
    std::string mismatch;
};

std::string hex(std::uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

void fail(Result& result, std::uint32_t bits, const std::string& what)
{
    ++result.failed;
    if (result.mismatch.empty())
        result.mismatch = hex(bits) + ": " + what;
}

// ---- The writer ----

Result check_writer(std::uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    const bool negative = (bits >> 31) != 0;
    char expected[64];
    if (std::isnan(value))
        std::strcpy(expected, negative ? "-NAN" : "+NAN");
    else if (std::isinf(value))
        std::strcpy(expected, negative ? "-INF" : "+INF");
    else
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
    char text[raw_value_size + 1];
    *format_raw_value(text, value) = '\0';
    Result result{};
    if (std::strcmp(text, expected) == 0)
        ++result.passed;
    else
        fail(result, bits, std::string("wrote \"") + text + "\", printf \"" + expected + "\"");
    return result;
}

// ---- The reader ----

// The longest text checked; the longest that is also checked five times on
// a line, and that line.
constexpr std::size_t longest_text = 255;
constexpr std::size_t longest_repeated_text = 15;
constexpr std::size_t longest_line = 5 * (longest_repeated_text + 1);

// Scans the `length` bytes at `line` whole, as a block holds a line, on
// `path`: the count, and the values in `triangle`.
int scan_whole(const char* line, std::size_t length, TriangleValues& triangle, VectorPath path)
{
    char buffer[longest_text + 1 + line_padding];
    std::memcpy(buffer, line, length);
    buffer[length] = '\n';
    std::memset(buffer + length + 1, 0, line_padding);
    char* line_end = nullptr;
    return scan_whole_line(buffer, buffer + length, triangle, line_end, path);
}

// `text` five times on a line, separated by blanks; its length.
std::size_t five_times(const char* text, std::size_t length, char (&line)[longest_line])
{
    char* out = line;
    for (int n = 0; n < 5; ++n) {
        std::memcpy(out, text, length);
        out += length;
        *out++ = ' ';
    }
    return static_cast<std::size_t>(out - 1 - line);
}

// The float the scanner reads from `text`, and whether it read one number
// alike every way the program scans: as a line handed over in parts, and as
// a line whole in memory, on every vector path the processor has; and
// when it is short enough for the quick ways, five times on a line (four a
// step on the paths that read so, then one).
bool scanned(const char* text, float& value)
{
    const std::size_t length = std::strlen(text);
    if (length > longest_text)
        return false;
    char buffer[longest_text + 1 + line_padding];
    std::memcpy(buffer, text, length);
    LineText line{};
    make_part(line, buffer, buffer + length, true);
    TriangleValues parts{};
    const int count = scan_txt_line(line, parts);
    value = parts.values[0];
    const auto bits = std::bit_cast<std::uint32_t>(value);
    bool alike = count == 1;
    char five[longest_line];
    const std::size_t five_length =
        length <= longest_repeated_text ? five_times(text, length, five) : 0;
    for (const VectorPath path : available_vector_paths()) {
        TriangleValues whole{};
        alike &= scan_whole(text, length, whole, path) == 1 &&
                 std::bit_cast<std::uint32_t>(whole.values[0]) == bits;
        if (five_length == 0)
            continue;
        alike &= scan_whole(five, five_length, whole, path) == 5;
        for (int n = 0; n < 5; ++n)
            alike &= std::bit_cast<std::uint32_t>(whole.values[n]) == bits;
    }
    return alike;
}

// Compares the scanner with `expected_bits` on `text`.
void check_text(Result& result, std::uint32_t bits, const char* text, std::uint32_t expected_bits)
{
    float value = 0;
    const bool one_number = scanned(text, value);
    const auto value_bits = std::bit_cast<std::uint32_t>(value);
    if (one_number && value_bits == expected_bits)
        ++result.passed;
    else
        fail(result, bits,
             "\"" + std::string(text) + "\" scanned as " +
                 (one_number ? hex(value_bits)
                             : std::string("not as one number, or not alike both ways")) +
                 ", expected " + hex(expected_bits));
}

void check_against_strtof(Result& result, std::uint32_t bits, const char* text)
{
    check_text(result, bits, text, std::bit_cast<std::uint32_t>(std::strtof(text, nullptr)));
}

bool is_finite(std::uint32_t bits) { return (bits & 0x7f800000) != 0x7f800000; }

Result check_reader(std::uint32_t bits)
{
    Result result{};
    if (!is_finite(bits))
        return result;
    const double value = std::bit_cast<float>(bits);
    char text[128];
    std::snprintf(text, sizeof text, "%.9g", value);
    check_against_strtof(result, bits, text);
    std::snprintf(text, sizeof text, "%f", value);
    check_against_strtof(result, bits, text);
    for (const double toward : {-INFINITY, INFINITY}) {
        std::snprintf(text, sizeof text, "%.17g", std::nextafter(value, toward));
        check_against_strtof(result, bits, text);
    }
    return result;
}

// ---- Midpoints ----

// Enough digits for any point halfway between two floats, which has at most
// 113 significant digits, and zeros after them to show it.
constexpr int midpoint_decimals = 130;
constexpr int exact_digits = 115;

// The digits of a number written "%.Ne" and its exponent: d.ddd...e+XX.
struct Scientific {
    std::string digits;  // without the point
    int exponent;
};

Scientific split(const char* text)
{
    const char* e = std::strchr(text, 'e');
    std::string digits(text, e);
    digits.erase(1, 1);  // the point
    return {digits, std::atoi(e + 1)};
}

std::string scientific(const Scientific& number)
{
    return number.digits.substr(0, 1) + "." + number.digits.substr(1) + "e" +
           std::to_string(number.exponent);
}

// The same number in fixed notation, without the trailing zeros: the shortest
// exact text, which reaches the scanner's quick ways where it is short.
std::string fixed(Scientific number)
{
    number.digits.erase(number.digits.find_last_not_of('0') + 1);
    const int integer_digits = number.exponent + 1;
    std::string text;
    if (integer_digits <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-integer_digits), '0') + number.digits;
    } else {
        const auto whole = static_cast<std::size_t>(integer_digits);
        if (number.digits.size() < whole)
            number.digits.append(whole - number.digits.size(), '0');
        text = number.digits.substr(0, whole);
        if (number.digits.size() > whole)
            text += "." + number.digits.substr(whole);
    }
    return text;
}

// The number a unit of its last digit below: the last non-zero digit one
// less and every digit after it a 9.
Scientific just_below(Scientific number)
{
    const std::size_t last = number.digits.find_last_not_of('0');
    --number.digits[last];
    std::fill(number.digits.begin() + static_cast<std::ptrdiff_t>(last) + 1, number.digits.end(),
              '9');
    return number;
}

// Four spellings of the point halfway between the float `bits` and the next
// one away from zero (past the largest, 2^128, where the next would be if the
// exponent had room): exactly, long and short, which round to the even one of
// the two; a 1 far past its last digit, which rounds away from zero; and a
// unit of its last digit less, which rounds toward zero.
Result check_midpoint(std::uint32_t bits)
{
    Result result{};
    if (!is_finite(bits))
        return result;
    const double low = std::bit_cast<float>(bits);
    const double high = (bits & 0x7fffffff) == 0x7f7fffff
                            ? std::copysign(std::ldexp(1.0, 128), low)
                            : static_cast<double>(std::bit_cast<float>(bits + 1));
    const double midpoint = low + (high - low) / 2;  // exact: 25 bits

    char text[midpoint_decimals + 32];
    std::snprintf(text, sizeof text, "%.*e", midpoint_decimals, midpoint);
    const char sign[] = {text[0] == '-' ? '-' : '\0', '\0'};
    const Scientific exact = split(text + (sign[0] != '\0'));
    if (exact.digits.find_first_not_of('0', exact_digits) != std::string::npos) {
        fail(result, bits, std::string("midpoint not exact in \"") + text + "\"");
        return result;
    }
    const std::uint32_t even = (bits & 1) == 0 ? bits : bits + 1;
    check_text(result, bits, text, even);
    check_against_strtof(result, bits, text);
    check_text(result, bits, (sign + fixed(exact)).c_str(), even);

    const std::string above = sign + scientific({exact.digits + "1", exact.exponent});
    check_text(result, bits, above.c_str(), bits + 1);
    check_against_strtof(result, bits, above.c_str());
    check_text(result, bits, (sign + scientific(just_below(exact))).c_str(), bits);
    return result;
}

// ---- Running a check over a space of patterns ----

// Patterns from `first` to `last` inclusive.
struct Range {
    std::uint64_t first;
    std::uint64_t last;
};

struct Plan {
    Result (*check)(std::uint32_t bits);
    std::vector<Range> ranges;
    std::uint64_t stride;
    std::uint64_t offset;
    unsigned threads;
};

// How many patterns a range holds at the plan's stride and offset.
std::uint64_t patterns_in(const Range& range, const Plan& plan)
{
    const std::uint64_t start = range.first + plan.offset;
    return start > range.last ? 0 : (range.last - start) / plan.stride + 1;
}

// The pattern with the given index over all ranges.
std::uint32_t pattern_at(std::uint64_t index, const Plan& plan)
{
    for (const Range& range : plan.ranges) {
        const std::uint64_t count = patterns_in(range, plan);
        if (index < count)
            return static_cast<std::uint32_t>(range.first + plan.offset + index * plan.stride);
        index -= count;
    }
    return 0;
}

struct Totals {
    std::atomic<std::uint64_t> next{0};  // the next index to take
    std::atomic<std::uint64_t> passed{0};
    std::atomic<std::uint64_t> failed{0};
    std::mutex shown_lock;
    int shown = 0;
};

constexpr int mismatches_shown = 20;
constexpr std::uint64_t chunk = 1 << 14;

void work(const Plan& plan, std::uint64_t total, Totals& totals)
{
    for (;;) {
        const std::uint64_t from = totals.next.fetch_add(chunk);
        if (from >= total)
            return;
        const std::uint64_t to = std::min(total, from + chunk);
        std::uint64_t passed = 0;
        std::uint64_t failed = 0;
        for (std::uint64_t index = from; index < to; ++index) {
            const Result result = plan.check(pattern_at(index, plan));
            passed += static_cast<std::uint64_t>(result.passed);
            failed += static_cast<std::uint64_t>(result.failed);
            if (result.failed > 0) {
                const std::lock_guard<std::mutex> lock(totals.shown_lock);
                if (totals.shown++ < mismatches_shown)
                    std::printf("MISMATCH %s\n", result.mismatch.c_str());
            }
        }
        totals.passed += passed;
        totals.failed += failed;
    }
}

int run(const char* name, const Plan& plan)
{
    std::uint64_t total = 0;
    for (const Range& range : plan.ranges)
        total += patterns_in(range, plan);
    std::printf("%s: %llu patterns (every %llu, offset %llu), %u threads\n", name,
                static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(plan.stride),
                static_cast<unsigned long long>(plan.offset), plan.threads);
    std::fflush(stdout);

    const Clock::time_point start = Clock::now();
    Totals totals;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < plan.threads; ++i)
        workers.emplace_back(work, std::cref(plan), total, std::ref(totals));
    auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (double shown_at = 0; totals.next.load() < total;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (seconds() - shown_at >= 30) {
            shown_at = seconds();
            const std::uint64_t done = std::min(totals.next.load(), total);
            std::printf("  %5.1f%%  %8.0f s  %llu failed\n",
                        100.0 * static_cast<double>(done) / static_cast<double>(total), shown_at,
                        static_cast<unsigned long long>(totals.failed.load()));
            std::fflush(stdout);
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    std::printf("%s: %.0f s\n", name, seconds());
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(totals.passed),
                static_cast<unsigned long long>(totals.failed));
    return totals.failed == 0 ? 0 : 1;
}

// The subnormals and the top binade, of both signs.
const std::vector<Range> edges = {{0x00000000, 0x007fffff},
                                  {0x7f000000, 0x7f7fffff},
                                  {0x80000000, 0x807fffff},
                                  {0xff000000, 0xff7fffff}};

int usage()
{
    std::fputs("usage: exhaustive_check writer|reader|midpoints [--from BITS] [--to BITS]\n"
               "       [--stride N] [--offset K] [--edges] [--threads T]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return usage();
    const std::string name = argv[1];
    Plan plan{nullptr, {}, 1, 0, std::max(1u, std::thread::hardware_concurrency())};
    if (name == "writer")
        plan.check = check_writer;
    else if (name == "reader")
        plan.check = check_reader;
    else if (name == "midpoints")
        plan.check = check_midpoint;
    else
        return usage();

    Range range{0, 0xffffffff};
    bool only_edges = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--edges") {
            only_edges = true;
            continue;
        }
        if (i + 1 == argc)
            return usage();
        const std::uint64_t number = std::strtoull(argv[++i], nullptr, 0);
        if (option == "--from")
            range.first = number;
        else if (option == "--to")
            range.last = number;
        else if (option == "--stride" && number > 0)
            plan.stride = number;
        else if (option == "--offset")
            plan.offset = number;
        else if (option == "--threads" && number > 0)
            plan.threads = static_cast<unsigned>(number);
        else
            return usage();
    }
    if (only_edges) {
        for (const Range& edge : edges)
            if (edge.last >= range.first && edge.first <= range.last)
                plan.ranges.push_back(
                    {std::max(edge.first, range.first), std::min(edge.last, range.last)});
    } else {
        plan.ranges.push_back(range);
    }
    return run(name.c_str(), plan);
}
