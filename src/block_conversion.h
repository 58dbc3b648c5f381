// The conversion of a block of whole lines, the heart of a run: the rule by
// which a TXT line becomes a RAW line (or a triangle taken as values), which
// every caller of the library's line and triangle calls takes too; the
// block itself, filled from the input and made ready; and the loop that
// scans a block's lines and applies the rule, made once for each vector
// path. conversion.cpp hands the blocks to its threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line_text.h"
#include "text_io.h"
#include "triangle_format.h"
#include "vector_paths.h"

namespace meshcvt::core {

// The input is converted in blocks of whole lines of up to this many bytes,
// each block by one thread. Each thread holds two blocks and their RAW text,
// so this size sets the memory a run takes: small enough that 8 threads stay
// within a few MiB, large enough that handing blocks over costs nothing.
constexpr std::size_t block_text_size = 48 * 1024;

// Coordinates with six decimals take as many characters in RAW as in TXT;
// a block whose RAW text does not fit its room is converted in pieces.
constexpr std::size_t block_raw_size = 4 * block_text_size;

// What a run of lines came to. The lines where it strays are numbered
// from 1 within the run, 0 when there is none.
struct LineTally {
    std::uint64_t lines;
    std::uint64_t raw_lines;  // RAW lines, or triangles taken
    std::uint64_t skipped_lines;  // more than white space, yet no triangle
    std::uint64_t first_skipped_line;
    std::uint64_t first_colour_warning_line;  // a colour written out of range
};

// Adds a run of lines to the report, its line numbers made the input's:
// the run follows the lines the report has read.
inline void add_tally(meshcvt_report& report, const LineTally& tally)
{
    if (tally.first_skipped_line != 0 && report.first_skipped_line == 0)
        report.first_skipped_line = report.lines_read + tally.first_skipped_line;
    if (tally.first_colour_warning_line != 0 && report.first_colour_warning_line == 0) {
        report.first_colour_warning_line = report.lines_read + tally.first_colour_warning_line;
        report.colour_warning = 1;
    }
    report.skipped_lines += tally.skipped_lines;
    report.lines_read += tally.lines;
    report.raw_lines_written += tally.raw_lines;
}

// Counts a line that scanned to `count` numbers and is no triangle: a
// skipped line, unless it holds only white space.
inline void tally_other_line(int count, LineTally& tally)
{
    if (count == scan_found_no_text)
        return;
    if (tally.skipped_lines++ == 0)
        tally.first_skipped_line = tally.lines;
}

// Whether a line that scanned to `count` numbers is a triangle: 9 numbers,
// or 12 with a colour. No other line makes a RAW line.
constexpr bool is_triangle(int count)
{
    return count == coordinate_count || count == triangle_value_count;
}

// Converts a line that scanned to `count` numbers, every path's one rule: a
// triangle becomes a RAW line at `raw`, with the colour first when it is
// asked for and the line has one, and then that colour is checked; any
// other line writes nothing. Returns the end of the RAW text, within
// raw_line_size of `raw`.
char* convert_line(int count, const TriangleValues& triangle, bool colour_option, char* raw,
                   LineTally& tally);

// A block's triangles, when they are taken as values rather than written as
// RAW text, in the room of its RAW text. The shortest triangle line ("0 0 0
// 0 0 0 0 0 0" and its line feed) takes 18 bytes of text, so a block's text
// holds fewer triangles than this.
constexpr std::size_t block_triangle_limit =
    block_raw_size / (triangle_value_count * sizeof(float) + 1);
static_assert(block_triangle_limit > block_text_size / 18);

template <std::size_t capacity>
struct TriangleRecords {
    float coordinates[capacity * coordinate_count];
    float colours[capacity * colour_count];
    unsigned char has_colour[capacity];
};

// Keeps the values of a line that scanned to `count` numbers as the
// triangle `taken` of `records` when it is a triangle, by the same rule as
// convert_line: its nine coordinates, and its colour or zeros.
template <std::size_t capacity>
void take_line(int count, const TriangleValues& triangle, TriangleRecords<capacity>& records,
               std::size_t taken, LineTally& tally)
{
    ++tally.lines;
    if (!is_triangle(count)) {
        tally_other_line(count, tally);
        return;
    }
    const bool coloured = count == triangle_value_count;
    std::memcpy(records.coordinates + taken * coordinate_count, triangle.values,
                sizeof(float) * coordinate_count);
    float* const colour = records.colours + taken * colour_count;
    for (int i = 0; i < colour_count; ++i)
        colour[i] = coloured ? triangle.values[coordinate_count + i] : 0.0F;
    records.has_colour[taken] = coloured ? 1 : 0;
    ++tally.raw_lines;
}

// A block of a triangle set given as doubles holds its triangles' values
// rounded to floats in the room of its text, which such a block does not
// use: as many triangles as that room holds.
constexpr std::size_t block_set_triangles =
    block_text_size / (triangle_value_count * sizeof(float));

template <std::size_t capacity>
struct SetValues {
    float coordinates[capacity * coordinate_count];
    float colours[capacity * colour_count];
};

struct Block {
    // Set by the main thread as it fills the block.
    std::size_t text_size;  // whole lines, the last one maybe without its line feed
    bool long_line;         // the text is the start of a line longer than a block
    // Set under the lock: by the main thread when it fills the block, by the
    // thread that converted it when it is done.
    bool converted;  // the lines from `done` on are ready to be written
    // Set by the thread that converts the block (the main thread, for a
    // block converted on in pieces while it is written).
    std::size_t done;      // text converted
    std::size_t raw_size;  // RAW text of the lines converted last, or triangles taken
    LineTally tally;       // the lines converted last
    // For a block of a triangle set (triangle_writing.h): its triangles,
    // set by the main thread as it fills the block, and how many of them
    // are converted, set by the thread that converts them.
    std::size_t first_triangle;
    std::size_t triangle_count;
    std::size_t triangles_done;
    union {
        // The text, then the line feed that ends its last line when the
        // input did not, then the scanner's padding.
        char text[block_text_size + 1 + line_padding];
        // For a block of a triangle set given as doubles: its values
        // rounded to floats.
        SetValues<block_set_triangles> set_values;
    };
    union {
        char raw[block_raw_size];
        TriangleRecords<block_triangle_limit> triangles;
    };
};

// The start of the line that the last block filled ends in the middle of,
// `size` bytes at `text` (room for block_text_size), kept for the next.
struct LineCarry {
    char* text;
    std::size_t size;
};

// Writes RAW lines to the output; when the write fails, the tally's RAW
// lines become those that reached it.
void write_tallied_lines(TextOutput& output, const char* raw, std::size_t size, LineTally& tally);

// Fills a block with the line carried from the last, then as much input as
// fits, and carries the line it ends in the middle of to the next. Without
// a line feed in a full block, the block holds the start of a long line
// (`long_line`), to be read on from the input as it is written. A line cut
// short by a failed read is left out.
void fill_block(Block& block, TextInput& input, LineCarry& carry);

// Gets a block ready for converting: a line feed after the last line, then
// padding the scanner may read.
void prepare_block(Block& block);

// Converts the lines of the block from `done` on, as many as its room
// holds: into RAW text, or with `take_triangles` into the triangles'
// values. Sets `done`, `raw_size` and `tally`.
void convert_lines(Block& block, bool colour_option, bool take_triangles, VectorPath path);

}  // namespace meshcvt::core
