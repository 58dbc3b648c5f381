#include "triangle_writing.h"

#include <algorithm>
#include <cstring>

#include "block_conversion.h"
#include "pipeline.h"

namespace meshcvt::core {

namespace {

// A block holds as many triangles as the RAW room holds of lines of typical
// values (about 150 characters with the colour); of longer ones, what does
// not fit is converted on in pieces as the block is written.
constexpr std::size_t triangles_per_block = 1024;
static_assert(triangles_per_block * 150 < block_raw_size);
static_assert(triangles_per_block <= block_set_triangles);
struct WritingJob {
    const TriangleSet& set;
    bool colour_option;
};

// A block's triangles as floats, from its first.
struct BlockTriangles {
    const float* coordinates;
    const float* colours;             // or null
    const unsigned char* has_colour;  // or null
};

// Rounds each double to the nearest float as a cast does: ties to even,
// beyond float's range an infinity of its sign, a NaN a NaN.
void round_to_floats(const double* doubles, std::size_t count, float* floats)
{
    for (std::size_t i = 0; i < count; ++i)
        floats[i] = static_cast<float>(doubles[i]);
}

// The block's triangles in the set's own floats, or in its doubles rounded
// into the block's room: once, for its first piece, the pieces after it
// (written on by the main thread) finding them there.
BlockTriangles block_triangles(const TriangleSet& set, Block& block)
{
    const std::size_t first = block.first_triangle;
    const std::size_t count = block.triangle_count;
    const bool rounding = block.triangles_done == 0;
    BlockTriangles triangles{block.set_values.coordinates, nullptr,
                             set.has_colour != nullptr ? set.has_colour + first : nullptr};
    if (set.coordinates != nullptr)
        triangles.coordinates = set.coordinates + first * coordinate_count;
    else if (rounding)
        round_to_floats(set.double_coordinates + first * coordinate_count,
                        count * coordinate_count, block.set_values.coordinates);
    if (set.colours != nullptr) {
        triangles.colours = set.colours + first * colour_count;
    } else if (set.double_colours != nullptr) {
        triangles.colours = block.set_values.colours;
        if (rounding)
            round_to_floats(set.double_colours + first * colour_count, count * colour_count,
                            block.set_values.colours);
    }
    return triangles;
}

// The values of the block's triangle `index` as a TXT line would give
// them: 9 coordinates, then its 3 colour values when it has them; returns
// the count.
int triangle_values(const BlockTriangles& triangles, std::size_t index, TriangleValues& triangle)
{
    std::memcpy(triangle.values, triangles.coordinates + index * coordinate_count,
                sizeof(float) * coordinate_count);
    if (triangles.colours == nullptr ||
        (triangles.has_colour != nullptr && triangles.has_colour[index] == 0))
        return coordinate_count;
    std::memcpy(triangle.values + coordinate_count, triangles.colours + index * colour_count,
                sizeof(float) * colour_count);
    return triangle_value_count;
}

// Converts the block's triangles from those done on, as many as its RAW
// room holds. Flattened, so that the value writer is inlined into the loop,
// as into a conversion's (see block_conversion.cpp): a call for each value
// would cost a third more.
[[gnu::flatten]] void convert_triangles(Block& block, const void* context)
{
    const auto& job = *static_cast<const WritingJob*>(context);
    const BlockTriangles triangles = block_triangles(job.set, block);
    TriangleValues triangle{};
    LineTally tally{};
    char* raw = block.raw;
    char* const raw_limit = block.raw + block_raw_size - raw_line_size;
    std::size_t i = block.triangles_done;
    const std::size_t end = block.triangle_count;
    for (; i < end && raw <= raw_limit; ++i)
        raw = convert_line(triangle_values(triangles, i, triangle), triangle, job.colour_option,
                           raw, tally);
    block.triangles_done = i;
    block.raw_size = static_cast<std::size_t>(raw - block.raw);
    block.tally = tally;
}

// Writes the RAW text of the block's triangles converted last, and tells
// the progress function the triangles written so far; false once the run
// goes no further.
bool write_triangle_piece(Block& block, TextOutput& output, const meshcvt_options& options,
                          meshcvt_report& report)
{
    LineTally tally = block.tally;
    write_tallied_lines(output, block.raw, block.raw_size, tally);
    add_tally(report, tally);
    if (output.failed)
        return false;
    if (options.progress != nullptr &&
        options.progress(options.progress_context, report.raw_lines_written, 0) != 0) {
        report.status = MESHCVT_CANCELLED;
        return false;
    }
    return true;
}

// Writes a converted block; the triangles that did not fit its RAW room are
// converted on here.
bool write_triangle_block(Block& block, const WritingJob& job, TextOutput& output,
                          const meshcvt_options& options, meshcvt_report& report)
{
    for (;;) {
        if (!write_triangle_piece(block, output, options, report))
            return false;
        if (block.triangles_done == block.triangle_count)
            return true;
        convert_triangles(block, &job);
    }
}

}  // namespace

meshcvt_report write_triangle_set(ConversionRun& run, const TriangleSet& set,
                                  const meshcvt_options& options)
{
    const WritingJob job{set, options.colour != 0};
    Pipeline pipeline;
    start_pipeline(pipeline, run.blocks.get(), run.thread_count, run.threads_chosen,
                   convert_triangles, &job);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    std::size_t next = 0;  // the first triangle not in a block yet
    for (bool going = true; going;) {
        const bool filling = next < set.count;
        while (next < set.count && has_free_block(pipeline)) {
            Block& block = block_to_fill(pipeline);
            block.first_triangle = next;
            block.triangle_count = std::min(triangles_per_block, set.count - next);
            block.triangles_done = 0;
            next += block.triangle_count;
            block_filled(pipeline);
        }
        if (filling && next == set.count)
            filling_stopped(pipeline);
        if (all_written(pipeline))
            break;
        going =
            write_triangle_block(oldest_converted(pipeline), job, run.output, options, report);
        oldest_written(pipeline);
    }
    stop_workers(pipeline);
    return report;
}

}  // namespace meshcvt::core
