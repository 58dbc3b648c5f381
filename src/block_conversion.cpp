#include "block_conversion.h"

#include <algorithm>
#include <iterator>

namespace meshcvt::core {

char* convert_line(int count, const TriangleValues& triangle, bool colour_option, char* raw,
                   LineTally& tally)
{
    ++tally.lines;
    if (!is_triangle(count)) {
        tally_other_line(count, tally);
        return raw;
    }
    const bool with_colour = count == triangle_value_count && colour_option;
    if (with_colour && tally.first_colour_warning_line == 0 && !colour_in_range(triangle))
        tally.first_colour_warning_line = tally.lines;
    ++tally.raw_lines;
    return put_raw_line(raw, triangle, with_colour);
}

void write_tallied_lines(TextOutput& output, const char* raw, std::size_t size, LineTally& tally)
{
    const std::size_t kept = write_lines(output, raw, size);
    if (kept < size)
        tally.raw_lines = static_cast<std::uint64_t>(std::count(raw, raw + kept, '\n'));
}

namespace {

// The text without the carriage returns that end it after its last line
// feed: text mode drops them, and leaves no line of them.
std::size_t without_carriage_return_tail(const char* text, std::size_t size)
{
    std::size_t end = size;
    while (end > 0 && text[end - 1] == '\r')
        --end;
    return end == 0 || text[end - 1] == '\n' ? end : size;
}

}  // namespace

void fill_block(Block& block, TextInput& input, LineCarry& carry)
{
    std::memcpy(block.text, carry.text, carry.size);
    char* const end = read_text(input, block.text + carry.size, block.text + block_text_size);
    carry.size = 0;
    std::size_t size = static_cast<std::size_t>(end - block.text);
    block.long_line = false;
    if (!input.ended || input.failed) {  // else the last line ends with the input
        const char* last_line_feed = block.text + size;
        while (last_line_feed > block.text && last_line_feed[-1] != '\n')
            --last_line_feed;
        const auto whole = static_cast<std::size_t>(last_line_feed - block.text);
        block.long_line = whole == 0 && size == block_text_size && !input.failed;
        if (!block.long_line && !input.failed) {  // a line cut short by a failure is left out
            carry.size = size - whole;
            std::memcpy(carry.text, block.text + whole, carry.size);
        }
        if (!block.long_line)
            size = whole;
    } else {
        size = without_carriage_return_tail(block.text, size);
    }
    block.text_size = size;
}

void prepare_block(Block& block)
{
    block.text[block.text_size] = '\n';
    std::memset(block.text + block.text_size + 1, 0, line_padding);
    block.done = 0;
}

namespace {

// Scans the lines of the block from `done` on, handing each one's count and
// values to put(count, triangle), which returns whether another line has
// room.
template <typename Put>
void scan_lines(Block& block, VectorPath path, Put put)
{
    char* line = block.text + block.done;
    char* const text_end = block.text + block.text_size;
    TriangleValues triangle{};
    bool room = true;
    while (line < text_end && room) {
        char* line_end = nullptr;
        const int count = scan_whole_line(line, text_end, triangle, line_end, path);
        room = put(count, triangle);
        line = line_end + 1;
    }
    block.done = std::min(static_cast<std::size_t>(line - block.text), block.text_size);
}

// convert_lines on one vector path, the path a constant.
template <VectorPath path>
[[gnu::always_inline]] inline void convert_lines_on(Block& block, bool colour_option,
                                                    bool take_triangles)
{
    // A local tally, which the RAW text written through `raw` cannot alias.
    LineTally tally{};
    if (take_triangles) {
        scan_lines(block, path, [&block, &tally](int count, const TriangleValues& triangle) {
            take_line(count, triangle, block.triangles, static_cast<std::size_t>(tally.raw_lines),
                      tally);
            return tally.raw_lines < block_triangle_limit;
        });
        block.raw_size = static_cast<std::size_t>(tally.raw_lines);  // within the block's room
    } else {
        char* raw = block.raw;
        char* const raw_limit = block.raw + block_raw_size - raw_line_size;
        scan_lines(
            block, path,
            [colour_option, &raw, raw_limit, &tally](int count, const TriangleValues& triangle) {
                raw = convert_line(count, triangle, colour_option, raw, tally);
                return raw <= raw_limit;
            });
        block.raw_size = static_cast<std::size_t>(raw - block.raw);
    }
    block.tally = tally;
}

// The loop made once for each vector path and flattened: where the build
// optimises across files (the program's, the shared library's), the line
// scanner, the path's number reader and the value writer are inlined into
// it, as into one function, compiled for the path's instructions; a call
// for each line would cost about a tenth of the instructions.
#define MESHCVT_CONVERT_LINES(name, ...)                                                           \
    [[gnu::flatten]] MESHCVT_PATH_TARGET(__VA_ARGS__) void convert_lines_##name(                   \
        Block& block, bool colour_option, bool take_triangles)                                     \
    {                                                                                              \
        convert_lines_on<VectorPath::name>(block, colour_option, take_triangles);                  \
    }
MESHCVT_VECTOR_PATHS(MESHCVT_CONVERT_LINES)
#undef MESHCVT_CONVERT_LINES

using ConvertLines = void (*)(Block& block, bool colour_option, bool take_triangles);

#define MESHCVT_CONVERT_LINES_ENTRY(name, ...) convert_lines_##name,
constexpr ConvertLines convert_lines_by_path[] = {
    MESHCVT_VECTOR_PATHS(MESHCVT_CONVERT_LINES_ENTRY)};
#undef MESHCVT_CONVERT_LINES_ENTRY
static_assert(std::size(convert_lines_by_path) == vector_path_count);

}  // namespace

void convert_lines(Block& block, bool colour_option, bool take_triangles, VectorPath path)
{
    convert_lines_by_path[static_cast<int>(path)](block, colour_option, take_triangles);
}

}  // namespace meshcvt::core
