// The library's calls as a program that links it times them, each pair of
// calls in turn, round after round, with the medians and the median of the
// ratios pair by pair:
//   - a model read as triangles (meshcvt_read_triangles) and written again
//     as a set (meshcvt_write_triangles2), against meshcvt_convert_file of
//     the same file, both with the colour and the threads left to the
//     library (run it on two processors: taskset -c 0,1);
//   - the set written on two threads against one;
//   - the set given as doubles against the same set as floats, on two
//     threads;
//   - 200 conversions of a small model in memory with threads = 0 against
//     threads = 1.
//
// Usage: library_calls MODEL.txt SMALL.txt FOLDER [ROUNDS]
// (FOLDER for the output files; ROUNDS, default 7.)
#include <meshcvt/meshcvt.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Set {
    std::vector<float> coordinates;
    std::vector<float> colours;
    std::vector<unsigned char> has_colour;
};

int keep(void* context, const float* coordinates, const float* colours,
         const unsigned char* has_colour, std::size_t count)
{
    Set& set = *static_cast<Set*>(context);
    set.coordinates.insert(set.coordinates.end(), coordinates, coordinates + 9 * count);
    set.colours.insert(set.colours.end(), colours, colours + 3 * count);
    set.has_colour.insert(set.has_colour.end(), has_colour, has_colour + count);
    return 0;
}

std::ptrdiff_t read_file(void* context, char* buffer, std::size_t capacity)
{
    std::FILE* file = static_cast<std::FILE*>(context);
    const std::size_t count = std::fread(buffer, 1, capacity, file);
    return std::ferror(file) ? -1 : static_cast<std::ptrdiff_t>(count);
}

// A sink that writes straight to a file descriptor, as convert_file does.
int write_fd(void* context, const char* data, std::size_t size)
{
    const int fd = *static_cast<int*>(context);
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0)
            return 1;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

struct Memory {
    const char* next;
    const char* end;
};

std::ptrdiff_t read_memory(void* context, char* buffer, std::size_t capacity)
{
    Memory& memory = *static_cast<Memory*>(context);
    const std::size_t count = std::min(capacity, static_cast<std::size_t>(memory.end - memory.next));
    std::copy_n(memory.next, count, buffer);
    memory.next += count;
    return static_cast<std::ptrdiff_t>(count);
}

int count_bytes(void* context, const char*, std::size_t size)
{
    *static_cast<std::size_t*>(context) += size;
    return 0;
}

void check(meshcvt_status status, const char* what)
{
    if (status != MESHCVT_COMPLETED) {
        std::fprintf(stderr, "library_calls: %s: %s\n", what, meshcvt_status_message(status));
        std::exit(1);
    }
}

double seconds(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times `a` and `b` in turn, `rounds` times, and prints their medians and
// the median of the ratios a / b, pair by pair.
void compare(const char* title, int rounds, const std::function<void()>& a,
             const std::function<void()>& b)
{
    a();  // the first of each warms the caches and the page tables
    b();
    std::vector<double> a_times, b_times, ratios;
    for (int round = 0; round < rounds; ++round) {
        a_times.push_back(seconds(a));
        b_times.push_back(seconds(b));
        ratios.push_back(a_times.back() / b_times.back());
    }
    std::printf("%-58s %9.4f s %9.4f s   %.3fx\n", title, median(a_times), median(b_times),
                median(ratios));
}

meshcvt_options options_with(unsigned threads)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = 1;
    options.threads = threads;
    return options;
}

// Reads a model's triangles, kept as the Python module keeps them: in
// memory that grows without copying what it holds (here reserved for the
// most triangles the file could hold, one a line of 18 bytes, of which
// only the pages written take memory).
Set read_set(const char* name)
{
    Set set;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
        std::fprintf(stderr, "library_calls: %s not opened\n", name);
        std::exit(1);
    }
    const auto most = static_cast<std::size_t>(std::ftell(file)) / 18 + 1;
    std::rewind(file);
    set.coordinates.reserve(9 * most);
    set.colours.reserve(3 * most);
    set.has_colour.reserve(most);
    check(meshcvt_read_triangles(read_file, file, keep, &set, nullptr, nullptr), "read_triangles");
    std::fclose(file);
    return set;
}

// The set's values as doubles, as a float64 array holds them.
struct DoubleSet {
    std::vector<double> coordinates;
    std::vector<double> colours;
};

void write_triangles(const meshcvt_triangles& triangles, const std::string& output,
                     unsigned threads)
{
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const meshcvt_options options = options_with(threads);
    check(meshcvt_write_triangles2(&triangles, write_fd, &fd, &options, nullptr),
          "write_triangles2");
    close(fd);
}

meshcvt_triangles triangles_of(const Set& set)
{
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    triangles.count = set.has_colour.size();
    triangles.coordinates = set.coordinates.data();
    triangles.colours = set.colours.data();
    triangles.has_colour = set.has_colour.data();
    return triangles;
}

void write_set(const Set& set, const std::string& output, unsigned threads)
{
    write_triangles(triangles_of(set), output, threads);
}

void write_doubles(const Set& set, const DoubleSet& doubles, const std::string& output,
                   unsigned threads)
{
    meshcvt_triangles triangles = triangles_of(set);
    triangles.coordinates = nullptr;
    triangles.colours = nullptr;
    triangles.double_coordinates = doubles.coordinates.data();
    triangles.double_colours = doubles.colours.data();
    write_triangles(triangles, output, threads);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: library_calls MODEL.txt SMALL.txt FOLDER [ROUNDS]\n");
        return 2;
    }
    const char* model = argv[1];
    const std::string converted = std::string(argv[3]) + "/converted.raw";
    const std::string written = std::string(argv[3]) + "/written.raw";
    const int rounds = argc == 5 ? std::atoi(argv[4]) : 7;
    std::ostringstream small_text;
    small_text << std::ifstream(argv[2], std::ios::binary).rdbuf();
    const std::string small = small_text.str();

    std::printf("%-58s %11s %11s %8s\n", "", "first", "second", "ratio");
    compare("read_triangles + write_triangles2 / convert_file", rounds,
            [&] { write_set(read_set(model), written, 0); },
            [&] {
                const meshcvt_options options = options_with(0);
                check(meshcvt_convert_file(model, converted.c_str(), &options, nullptr),
                      "convert_file");
            });
    const Set set = read_set(model);
    compare("write_triangles2, 2 threads / 1 thread", rounds, [&] { write_set(set, written, 2); },
            [&] { write_set(set, written, 1); });
    const DoubleSet doubles{{set.coordinates.begin(), set.coordinates.end()},
                            {set.colours.begin(), set.colours.end()}};
    compare("write_triangles2 on 2 threads, doubles / floats", rounds,
            [&] { write_doubles(set, doubles, written, 2); }, [&] { write_set(set, written, 2); });
    write_doubles(set, doubles, written, 8);  // for the check of the bytes, at the end
    const auto small_conversions = [&small](unsigned threads) {
        const meshcvt_options options = options_with(threads);
        for (int i = 0; i < 200; ++i) {
            Memory memory{small.data(), small.data() + small.size()};
            std::size_t bytes = 0;
            check(meshcvt_convert_stream(read_memory, &memory, count_bytes, &bytes, &options,
                                         nullptr),
                  "convert_stream");
        }
    };
    char title[80];
    std::snprintf(title, sizeof title, "200 conversions of %zu KB, threads 0 / threads 1",
                  small.size() / 1000);
    compare(title, rounds, [&] { small_conversions(0); }, [&] { small_conversions(1); });
    // Bytes alike: the set written again, as doubles, is the conversion.
    std::ostringstream a, b;
    a << std::ifstream(converted, std::ios::binary).rdbuf();
    b << std::ifstream(written, std::ios::binary).rdbuf();
    if (a.str() != b.str()) {
        std::fprintf(stderr, "library_calls: the set written is not the conversion's bytes\n");
        return 1;
    }
    return 0;
}
