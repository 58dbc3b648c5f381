// Micro-benchmarks of the line scanner and the value writer, beside the
// standard library's and the C library's conversions on the same data.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "float_to_fixed.h"
#include "model_lines.h"
#include "triangle_format.h"

using namespace meshcvt::core;

namespace {

// Typical triangle lines, without their line ends, each followed by the NUL
// and padding the scanner expects after a line in memory.
std::vector<std::string> triangle_lines()
{
    std::vector<std::string> lines;
    std::uint64_t state = 7;
    char text[512];
    while (lines.size() < 1000) {
        const int length = write_model_line(text, state);
        if (length > 40)  // triangles only
            lines.push_back(std::string(text, static_cast<std::size_t>(length - 2)) +
                            std::string(line_padding, '\0'));
    }
    return lines;
}

std::vector<std::string> lines = triangle_lines();

// The numbers of the lines as [first, last) character ranges.
std::vector<std::pair<const char*, const char*>> number_tokens()
{
    std::vector<std::pair<const char*, const char*>> tokens;
    for (const std::string& line : lines)
        for (const char* p = line.c_str(); *p != '\0';) {
            const char* end = p + std::strcspn(p, " ");
            tokens.emplace_back(p, end);
            p = *end == ' ' ? end + 1 : end;
        }
    return tokens;
}

const std::vector<std::pair<const char*, const char*>> tokens = number_tokens();

std::vector<float> values()
{
    std::vector<float> found;
    for (const auto& [first, last] : tokens) {
        float value = 0;
        std::from_chars(first, last, value);
        found.push_back(value);
    }
    return found;
}

const std::vector<float> floats = values();

// Reports the time for each line or value, beside the time for the lot.
void per_item(benchmark::State& state, const char* name, std::size_t items)
{
    state.counters[name] = benchmark::Counter(static_cast<double>(items),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void scan_txt_line_typical(benchmark::State& state)
{
    TriangleValues triangle{};
    for (auto _ : state)
        for (std::string& line : lines) {
            const std::size_t length = std::strlen(line.c_str());
            LineText text;
            make_part(text, line.data(), line.data() + length, true);
            benchmark::DoNotOptimize(scan_txt_line(text, triangle));
        }
    per_item(state, "per_line", lines.size());
}

// The same lines one after the other, each ended by its line feed, as the
// program scans them in a block of input.
std::string block_of_lines()
{
    std::string block;
    for (const std::string& line : lines)
        block += std::string(line.c_str()) + "\n";
    return block + std::string(line_padding, '\0');
}

std::string block = block_of_lines();

// On the vector path numbered by the argument, where the processor has it.
void scan_whole_line_typical(benchmark::State& state)
{
    const auto path = static_cast<VectorPath>(state.range(0));
    if (!processor_has(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    state.SetLabel(vector_path_name(path));
    TriangleValues triangle{};
    char* const limit = block.data() + block.size() - line_padding - 1;
    for (auto _ : state)
        for (char* line = block.data(); line <= limit;) {
            char* line_end = nullptr;
            benchmark::DoNotOptimize(scan_whole_line(line, limit, triangle, line_end, path));
            line = line_end + 1;
        }
    per_item(state, "per_line", lines.size());
}

void sscanf_typical_line(benchmark::State& state)
{
    float v[12];
    for (auto _ : state)
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(std::sscanf(
                line.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3],
                &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]));
    per_item(state, "per_line", lines.size());
}

// Only the conversion of the numbers, their extent already known.
void from_chars_typical_line(benchmark::State& state)
{
    float value = 0;
    for (auto _ : state)
        for (const auto& [first, last] : tokens)
            benchmark::DoNotOptimize(std::from_chars(first, last, value));
    per_item(state, "per_line", lines.size());
}

void format_raw_value_typical(benchmark::State& state)
{
    char text[raw_value_size];
    for (auto _ : state)
        for (const float value : floats)
            benchmark::DoNotOptimize(format_raw_value(text, value));
    per_item(state, "per_value", floats.size());
}

void to_chars_fixed_typical(benchmark::State& state)
{
    char text[64];
    for (auto _ : state)
        for (const float value : floats)
            benchmark::DoNotOptimize(std::to_chars(
                text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6));
    per_item(state, "per_value", floats.size());
}

void snprintf_f_typical(benchmark::State& state)
{
    char text[64];
    for (auto _ : state)
        for (const float value : floats)
            benchmark::DoNotOptimize(
                std::snprintf(text, sizeof text, "%f", static_cast<double>(value)));
    per_item(state, "per_value", floats.size());
}

}  // namespace

BENCHMARK(scan_whole_line_typical)->DenseRange(0, vector_path_count - 1);
BENCHMARK(scan_txt_line_typical);
BENCHMARK(from_chars_typical_line);
BENCHMARK(sscanf_typical_line);
BENCHMARK(format_raw_value_typical);
BENCHMARK(to_chars_fixed_typical);
BENCHMARK(snprintf_f_typical);

BENCHMARK_MAIN();
