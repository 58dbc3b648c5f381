// libmeshcvt: converts a modeller's TXT triangle files (one triangle a line:
// nine numbers, optionally three colour numbers) into RAW triangle files for
// raytracers, exactly as the meshcvt program does. C++17; no exceptions are
// thrown; nothing is printed and no signal handler is installed. Any number
// of conversions may run at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#if defined(_WIN32) || defined(__CYGWIN__)
#define MESHCVT_API
#else
#define MESHCVT_API __attribute__((visibility("default")))
#endif

namespace meshcvt {

constexpr int coordinate_count = 9;
constexpr int colour_count = 3;
constexpr int triangle_value_count = coordinate_count + colour_count;

// The numbers of one TXT line in the order they stand on it: three corners
// of three coordinates each, then the colour as red, green and blue (0 to 1).
struct TriangleValues {
    float values[triangle_value_count];
};

// Scans the numbers at the start of one line, at most twelve, into
// `triangle` and returns how many it stored: 9 is a triangle, 12 a triangle
// with colour, any other count is not a triangle (-1: only white space).
// Each number is rounded to the nearest float, ties to even, however many
// digits it has; '.' is the decimal point whatever the locale.
MESHCVT_API int scan_txt_line(std::string_view text, TriangleValues& triangle);

// The longest RAW line: twelve values of at most 48 characters, blanks
// between them and the line end.
constexpr std::size_t raw_line_size = triangle_value_count * 49 + 2;

// Writes one RAW line at `out`, which has room for raw_line_size characters,
// and returns its end: the nine coordinates, or with `with_colour` the
// colour first and then the coordinates, each as printf("%f") writes it
// (infinities and not-a-numbers as "+INF", "-INF", "+NAN", "-NAN"), one
// blank between them, and CR LF. No terminating NUL.
MESHCVT_API char* format_raw_line(char* out, const TriangleValues& triangle, bool with_colour);

enum class Outcome {
    completed,
    input_not_opened,
    same_file,            // the output is the input: nothing written, both left as they were
    would_overwrite_txt,  // the output is an existing ".txt" file, left as it was
    output_not_opened,
    read_failed,    // the whole lines read before the failure were converted
    write_failed,   // the output holds whole lines only, cut back where it can be
    out_of_memory,  // too little memory for even one thread's blocks
};

struct Options {
    bool colour = false;  // the colour first on each line that has one
    // 1 to 8, or 0: one for each processor the program may run on, up to 8.
    // The output is the same on any number of threads.
    unsigned threads = 0;
    // When set, called now and then on the calling thread (not for every
    // line) with the count of lines read so far.
    std::function<void(std::uint64_t lines_read)> progress;
};

struct Report {
    Outcome outcome;
    std::uint64_t lines_read;
    std::uint64_t raw_lines_written;
    bool colour_warning;  // with `colour`: a colour written lies outside -0.01 to 1.01
};

// Converts the TXT file `input_name` into the RAW file `output_name`, the
// names taken as given (no extensions added). Refuses an output that is the
// input under any name, or an existing file whose name ends in ".txt" (in
// any case). Text rules: carriage returns are dropped, a Ctrl-Z ends the
// input, a UTF-8 byte order mark is passed over and a UTF-16 one makes the
// file UTF-16.
MESHCVT_API Report convert_file(const char* input_name, const char* output_name,
                                const Options& options = {});

// The same conversion from TXT text in memory to RAW text in memory: `raw`
// is replaced by the RAW text (`txt` must not view `raw`). write_failed when
// `raw` could not grow; it then holds the whole lines converted before.
MESHCVT_API Report convert_text(std::string_view txt, std::string& raw,
                                const Options& options = {});

// The library's version, "MAJOR.MINOR.PATCH".
MESHCVT_API const char* version();

}  // namespace meshcvt
