#include "conversion.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform.h"
#include "text_io.h"

namespace {

// ---- Blocks of whole lines ----

// The RAW text of the blocks is written in the order of the input.
// Coordinates with six decimals take as many characters in RAW as in TXT;
// a block whose RAW text does not fit its room is converted in pieces.
constexpr std::size_t block_raw_size = 4 * block_text_size;

struct Block {
    std::size_t text_size;    // whole lines, the last one maybe without its line feed
    bool long_line;           // the text is the start of a line longer than a block
    bool converted;           // the lines from `done` on are ready to be written
    std::size_t done;         // text converted
    std::size_t raw_size;     // RAW text of the lines converted last
    std::uint64_t lines;      // and how many lines they were
    std::uint64_t raw_lines;  // and how many RAW lines they made
    bool colour_warning;
    // The text, then the line feed that ends its last line when the input
    // did not, then the scanner's padding.
    char text[block_text_size + 1 + line_padding];
    char raw[block_raw_size];
};

constexpr unsigned thread_limit = 8;
constexpr unsigned blocks_per_thread = 2;

// Fixed storage for the blocks: only the pages a run uses take memory.
Block blocks[thread_limit * blocks_per_thread];
// The start of the line that the last block filled ends in the middle of.
char carry[block_text_size];

// Converts the lines of the block from `done` on, as many as its RAW room
// holds.
void convert_lines(Block& block, bool colour_option)
{
    char* line = block.text + block.done;
    char* const text_end = block.text + block.text_size;
    char* raw = block.raw;
    char* const raw_limit = block.raw + block_raw_size - raw_line_size;
    std::uint64_t lines = 0;
    std::uint64_t raw_lines = 0;
    TriangleValues triangle{};
    while (line < text_end && raw <= raw_limit) {
        char* line_end = nullptr;
        const int count = scan_whole_line(line, text_end, triangle, line_end);
        ++lines;
        const bool with_colour = count == triangle_value_count && colour_option;
        if (count == coordinate_count || count == triangle_value_count) {
            raw = format_raw_line(raw, triangle, with_colour);
            ++raw_lines;
        }
        if (with_colour)
            check_colour(triangle, block.colour_warning);
        line = line_end + 1;
    }
    block.done = std::min(static_cast<std::size_t>(line - block.text), block.text_size);
    block.raw_size = static_cast<std::size_t>(raw - block.raw);
    block.lines = lines;
    block.raw_lines = raw_lines;
}

// Gets a block ready for converting: a line feed after the last line, then
// padding the scanner may read.
void prepare_block(Block& block)
{
    block.text[block.text_size] = '\n';
    std::memset(block.text + block.text_size + 1, 0, line_padding);
    block.done = 0;
    block.colour_warning = false;
}

// ---- The run on several threads ----

struct Run {
    TextInput& input;
    TextOutput& output;
    bool colour_option;
    unsigned thread_count;
    std::size_t block_count;
    std::size_t carry_size = 0;
    bool input_waits = false;  // for the long line in a block to be read on
    std::uint64_t line_count = 0;
    std::uint64_t raw_lines_written = 0;
    bool colour_warning = false;
    std::vector<std::thread> workers{};

    // Shared with the workers, under `lock`: blocks [written, filled) are in
    // use, [claimed, filled) wait for a thread.
    std::mutex lock{};
    std::condition_variable work_ready{};
    std::condition_variable block_converted{};
    std::uint64_t filled = 0;
    std::uint64_t claimed = 0;
    std::uint64_t written = 0;
    bool stopping = false;
};

Block& block_at(const Run& run, std::uint64_t index) { return blocks[index % run.block_count]; }

// Converts the next block that waits for a thread; `held` is the run's lock,
// let go while converting.
void convert_claimed(Run& run, std::unique_lock<std::mutex>& held)
{
    Block& block = block_at(run, run.claimed++);
    held.unlock();
    if (!block.long_line) {  // a long line is read on as it is written
        prepare_block(block);
        convert_lines(block, run.colour_option);
    }
    held.lock();
    block.converted = true;
    run.block_converted.notify_all();
}

void work(Run& run)
{
    std::unique_lock<std::mutex> held(run.lock);
    for (;;) {
        run.work_ready.wait(held, [&run] { return run.stopping || run.claimed < run.filled; });
        if (run.stopping || run.claimed == run.filled)
            return;
        convert_claimed(run, held);
    }
}

void start_workers(Run& run)
{
    // A thread that cannot be started leaves its share to the others.
    for (unsigned i = 1; i < run.thread_count; ++i) {
        try {
            run.workers.emplace_back(work, std::ref(run));
        } catch (const std::system_error&) {
            break;
        }
    }
}

void stop_workers(Run& run)
{
    {
        const std::lock_guard<std::mutex> held(run.lock);
        run.stopping = true;
    }
    run.work_ready.notify_all();
    for (std::thread& worker : run.workers)
        worker.join();
}

// Whether any input is left to fill a block with.
bool input_left(const Run& run)
{
    return !run.input_waits && !(run.input.ended && run.carry_size == 0);
}

// Fills a block with the line begun by the last block, then as much input as
// fits, and keeps the line it ends in the middle of for the next. Without a
// line feed in a full block, the block holds the start of a long line.
void fill_block(Run& run, Block& block)
{
    std::memcpy(block.text, carry, run.carry_size);
    char* const end =
        read_text(run.input, block.text + run.carry_size, block.text + block_text_size);
    run.carry_size = 0;
    std::size_t size = static_cast<std::size_t>(end - block.text);
    block.long_line = false;
    if (!run.input.ended || run.input.failed) {  // else the last line ends with the input
        const char* last_line_feed = block.text + size;
        while (last_line_feed > block.text && last_line_feed[-1] != '\n')
            --last_line_feed;
        const auto whole = static_cast<std::size_t>(last_line_feed - block.text);
        block.long_line = whole == 0 && size == block_text_size && !run.input.failed;
        if (!block.long_line && !run.input.failed) {  // a line cut short by a failure is left out
            run.carry_size = size - whole;
            std::memcpy(carry, block.text + whole, run.carry_size);
        }
        if (!block.long_line)
            size = whole;
    }
    block.text_size = size;
    run.input_waits = block.long_line;
}

// Shows the running count, every tenth line, for the lines of a block.
void show_line_counts(Run& run, std::uint64_t lines)
{
    char text[4096];  // the counts, written a few hundred at a time
    char* end = text;
    for (std::uint64_t count = (run.line_count / 10 + 1) * 10; count <= run.line_count + lines;
         count += 10) {
        if (end > text + sizeof text - 24) {
            console_write(text, static_cast<std::size_t>(end - text));
            end = text;
        }
        end = std::to_chars(end, end + 20, count).ptr;
        *end++ = '\r';
    }
    console_write(text, static_cast<std::size_t>(end - text));
    run.line_count += lines;
}

// Reads a line longer than a block on, from the start in `block`, converts
// it and writes its RAW line; what follows it is kept for the next block.
void convert_long_line(Run& run, Block& block)
{
    LongLine long_line{};
    LineText line{};
    start_long_line(long_line, line, run.input, block.text, block.text + block.text_size,
                    block.text + block_text_size);
    TriangleValues triangle{};
    const int count = scan_txt_line(line, triangle);
    skip_rest_of_line(line);
    run.input_waits = false;
    if (run.input.failed && !long_line.ended_by_line_feed)  // cut short by the failure: left out
        return;
    show_line_counts(run, 1);
    const bool with_colour = count == triangle_value_count && run.colour_option;
    if (count == coordinate_count || count == triangle_value_count) {
        write_raw_line(run.output, triangle, with_colour);
        ++run.raw_lines_written;
    }
    if (with_colour)
        check_colour(triangle, run.colour_warning);
    run.carry_size = static_cast<std::size_t>(long_line.rest_end - long_line.rest);
    std::memcpy(carry, long_line.rest, run.carry_size);
}

// Writes the RAW text of a converted block, with its running counts; the
// lines that did not fit its RAW room are converted on here.
void write_block(Run& run, Block& block)
{
    if (block.long_line) {
        convert_long_line(run, block);
        return;
    }
    for (;;) {
        show_line_counts(run, block.lines);
        write_lines(run.output, block.raw, block.raw_size);
        run.raw_lines_written += block.raw_lines;
        if (run.output.failed || block.done == block.text_size)
            break;
        convert_lines(block, run.colour_option);
    }
    run.colour_warning |= block.colour_warning;
}

// Converts the whole input, block after block, until it ends or a write
// fails. The threads convert the blocks in the order they were filled, and
// this one fills them, writes them in that order, and converts too while
// the block it must write next is not ready.
void convert_blocks(Run& run)
{
    while (!run.output.failed) {
        while (input_left(run) && run.filled - run.written < run.block_count) {
            Block& block = block_at(run, run.filled);
            fill_block(run, block);
            if (block.text_size == 0 && !block.long_line)
                continue;  // the input ended without more text
            {
                const std::lock_guard<std::mutex> held(run.lock);
                block.converted = false;
                ++run.filled;
            }
            run.work_ready.notify_one();
            if (run.filled == 2)  // a small input needs no more threads
                start_workers(run);
        }
        if (run.written == run.filled)
            break;
        Block& oldest = block_at(run, run.written);
        {
            std::unique_lock<std::mutex> held(run.lock);
            while (!oldest.converted) {
                if (run.claimed < run.filled)
                    convert_claimed(run, held);
                else
                    run.block_converted.wait(held);
            }
        }
        write_block(run, oldest);
        ++run.written;
    }
    stop_workers(run);
}

// Whether a name names a TXT file: its file name ends in ".txt", in any
// case. On Windows, as the system does, points and blanks at the end of a
// name are passed over: "scene.txt." opens scene.txt.
bool names_txt_file(const char* name)
{
    std::size_t length = std::strlen(name);
#if defined(_WIN32)
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        --length;
#endif
    constexpr char extension[] = ".txt";
    constexpr std::size_t extension_length = sizeof extension - 1;
    if (length < extension_length)
        return false;
    const char* end = name + length - extension_length;
    for (std::size_t i = 0; i < extension_length; ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != extension[i])
            return false;
    return true;
}

// Opens the output, which an interrupt then removes until it is closed; the
// running count is kept out of it. A TXT file is never written over: two
// model names given by mistake ("meshcvt *.txt") would lose the second
// model. Says so and returns false when the output is not opened.
bool open_output(TextOutput& output, const char* output_name)
{
    hold_interrupts();
    const OutputOpening opening =
        open_text_output(output, output_name, names_txt_file(output_name));
    if (opening == OutputOpening::opened)
        remove_on_interrupt(output.fd, output_name);
    allow_interrupts();
    if (opening == OutputOpening::already_exists) {
        console_report("Output would overwrite TXT file", output_name);
        return false;
    }
    if (opening == OutputOpening::failed) {
        console_report("Unable to open output file", output_name);
        return false;
    }
    keep_console_out_of(output.fd);  // as in "meshcvt scene > scene.raw"
    return true;
}

}  // namespace

int convert_file(const char* input_name, const char* output_name, bool colour_option,
                 unsigned threads)
{
    const unsigned thread_count =
        std::clamp(threads != 0 ? threads : processor_count(), 1u, thread_limit);
    TextInput input;
    TextOutput output;
    if (!open_text_input(input, input_name)) {
        console_report("Unable to open input file", input_name);
        return 1;
    }
    keep_console_out_of(input.fd);  // as in "meshcvt scene >> scene.txt"
    // Opening the output empties it: never when it is the input itself.
    if (is_same_file(input, input_name, output_name)) {
        console_report("Input and output are the same file", input_name);
        close_text_input(input);
        return 1;
    }
    if (!open_output(output, output_name)) {
        close_text_input(input);
        return 1;
    }

    Run run{input, output, colour_option, thread_count, thread_count * blocks_per_thread};
    convert_blocks(run);
    console_write("\n");  // ends the line of running counts
    close_text_input(input);
    keep_on_interrupt();  // the output is whole from here on, whatever comes
    const bool written = close_text_output(output);
    if (input.failed) {
        console_report("Unable to read input file", input_name);
        return 1;
    }
    if (!written) {
        console_report("Unable to write output file", output_name);
        return 1;
    }
    report_colour_warning(run.colour_warning);
    if (run.raw_lines_written == 0)
        report_no_triangles();
    return 0;
}

void check_colour(const TriangleValues& triangle, bool& colour_warning)
{
    constexpr double lowest = -0.01;
    constexpr double highest = 1.01;
    for (int i = coordinate_count; i < triangle_value_count; ++i) {
        const double value = triangle.values[i];
        if (!(value >= lowest && value <= highest)) {  // a not-a-number fails both
            colour_warning = true;
            return;
        }
    }
}

void report_colour_warning(bool colour_warning)
{
    if (!colour_warning)
        return;
    console_write("WARNING: Input file contains one or more illegal colour values.\n");
    console_write("Input file may not be in the correct format\n\n");
}

void report_no_triangles()
{
    console_write("WARNING: Input file contains no triangles.\n");
    console_write("Input file may not be in the correct format\n\n");
}
