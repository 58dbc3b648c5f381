// How a run goes
//
// The main thread reads the input into blocks of whole lines, hands each
// block to a thread to convert, and writes the blocks' RAW text in the order
// of the input, so the output and the report are the same on any number of
// threads. Workers (up to seven more threads, started once a second
// block is filled, or with the number of threads left to the library once
// the ring is full) convert blocks in the order they were filled; so does
// the main thread while the block it must write next is not converted yet. A
// worker that finds no block waiting sleeps until as many wait as there are
// threads, or until the filling stops for the input (its end, or a long
// line) with blocks waiting.
//
// The blocks form a ring of blocks_per_thread for each thread. Three
// counters say how far each step has come, changed only under the run's
// lock (the main thread, which alone changes `filled` and `written`, reads
// those two without it): `written` <= `claimed` <= `filled` <= `written` +
// the number of blocks. Blocks [written, filled) are in use; [claimed,
// filled) wait for a thread; [written, claimed) are being converted or wait
// to be written. The main thread fills a block only when one is free, so a
// run holds at most the ring's memory, however large the input.
//
// Who owns a block: the main thread while it fills it (before `filled`
// counts it), then the thread that claims it until it sets `converted`,
// then the main thread again, which writes it and moves `written` past it.
// Only `converted` changes hands under the lock; the rest of a block is
// handed over with it.
//
// A caller that takes the triangles as values (meshcvt_read_triangles)
// gets them the same way: a block's lines are scanned into floats in the
// room of its RAW text, and the main thread hands them over in the order
// of the input where it would write the RAW text. How a block's lines are
// converted is block_conversion.h's.
//
// A line longer than a block is not converted by a worker: its block holds
// only its start, and the main thread reads the rest of it from the input
// when it comes to write that block. Until then no block is filled behind
// it (`input_waits`): what follows in the input is the rest of that line.
//
// The threads, the ring and its counters are pipeline.h's, which a triangle
// set's writing (triangle_writing.cpp) runs on too; this file fills and
// writes a conversion's blocks.
#include "conversion.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "block_conversion.h"
#include "pipeline.h"
#include "platform.h"

namespace meshcvt::core {

namespace {

// What the threads share of a conversion, only read.
struct ConversionJob {
    bool colour_option;
    bool take_triangles;  // the triangles' values go to the caller, not RAW text
    VectorPath vector_path;
};

void convert_block(Block& block, const void* context)
{
    const auto& job = *static_cast<const ConversionJob*>(context);
    if (!block.long_line) {  // a long line is read on as it is written
        prepare_block(block);
        convert_lines(block, job.colour_option, job.take_triangles, job.vector_path);
    }
}

// The main thread's own state.
struct MainThread {
    Pipeline& pipeline;
    const ConversionJob& job;
    TextInput& input;
    TextOutput& output;
    const meshcvt_options& options;
    const TriangleTaker& taker;
    LineCarry carry;
    bool input_waits = false;        // for the long line in a block to be read on
    bool cancelled = false;          // by the caller's progress or take function
    bool read_failure_told = false;  // to the progress function, after the read that failed
    meshcvt_report report = MESHCVT_REPORT_INIT;
};

// Whether the run goes on no further.
bool stopped(const MainThread& main_thread)
{
    return main_thread.output.failed || main_thread.cancelled;
}

// Whether any input is left to fill a block with.
bool input_left(const MainThread& main_thread)
{
    return !main_thread.input_waits && !(main_thread.input.ended && main_thread.carry.size == 0);
}

// Tells the caller's progress function how far the run has come; it may
// cancel the run.
void tell_progress(MainThread& main_thread)
{
    const meshcvt_options& options = main_thread.options;
    if (options.progress != nullptr &&
        options.progress(options.progress_context, main_thread.report.lines_read,
                         main_thread.input.bytes_read) != 0)
        main_thread.cancelled = true;
}

// Tells the progress function once more after the read that failed, with
// the counts so far, before the run's status is decided: a caller whose
// read failed because it was itself cancelled answers non-zero, and the run
// is cancelled rather than failed. Once a run: no read follows a failed one.
void tell_read_failure(MainThread& main_thread)
{
    if (main_thread.input.failed && !main_thread.read_failure_told) {
        main_thread.read_failure_told = true;
        tell_progress(main_thread);
    }
}

// Counts lines written, and tells the caller's progress function, which may
// cancel the run.
void add_lines(MainThread& main_thread, const LineTally& tally)
{
    add_tally(main_thread.report, tally);
    tell_progress(main_thread);
}

// Tells the progress function of each part of a long line read, so that a
// line of any length may be cancelled; false once it is. The part whose
// read failed is told so: that call is the one after the failure.
bool long_line_part_read(void* context)
{
    MainThread& main_thread = *static_cast<MainThread*>(context);
    tell_progress(main_thread);
    main_thread.read_failure_told |= main_thread.input.failed;
    return !main_thread.cancelled;
}

// Hands `count` triangles to the caller, who may cancel the run.
void hand_over_triangles(MainThread& main_thread, const float* coordinates, const float* colours,
                         const unsigned char* has_colour, std::size_t count)
{
    const TriangleTaker& taker = main_thread.taker;
    if (count > 0 && taker.take(taker.context, coordinates, colours, has_colour, count) != 0)
        main_thread.cancelled = true;
}

// Writes RAW lines and counts them: those that reached the output, when a
// write fails.
void write_raw_lines(MainThread& main_thread, const char* raw, std::size_t size, LineTally tally)
{
    write_tallied_lines(main_thread.output, raw, size, tally);
    add_lines(main_thread, tally);
}

// Reads a line longer than a block on, from the start in `block`, converts
// it and writes its RAW line; what follows it is kept for the next block.
void convert_long_line(MainThread& main_thread, Block& block)
{
    LongLine long_line{};
    LineText line{};
    start_long_line(long_line, line, main_thread.input, block.text, block.text + block.text_size,
                    block.text + block_text_size, {long_line_part_read, &main_thread});
    TriangleValues triangle{};
    const int count = scan_txt_line(line, triangle);
    skip_rest_of_line(line);
    main_thread.input_waits = false;
    // A line cut short by a failed read, or by a cancel, is left out; so is
    // a run of carriage returns that the input ends in.
    const bool no_line = !long_line.ended_by_line_feed && !long_line.held_text;
    if ((main_thread.input.failed && !long_line.ended_by_line_feed) || main_thread.cancelled ||
        no_line)
        return;
    LineTally tally{};
    if (main_thread.job.take_triangles) {
        TriangleRecords<1> record;
        take_line(count, triangle, record, 0, tally);
        hand_over_triangles(main_thread, record.coordinates, record.colours, record.has_colour,
                            static_cast<std::size_t>(tally.raw_lines));
        add_lines(main_thread, tally);
    } else {
        char raw[raw_line_size];
        const char* const raw_end =
            convert_line(count, triangle, main_thread.options.colour != 0, raw, tally);
        write_raw_lines(main_thread, raw, static_cast<std::size_t>(raw_end - raw), tally);
    }
    main_thread.carry.size = static_cast<std::size_t>(long_line.rest_end - long_line.rest);
    std::memcpy(main_thread.carry.text, long_line.rest, main_thread.carry.size);
}

// Writes the RAW text of a converted block, with its running counts; the
// lines that did not fit its RAW room are converted on here.
void write_block(MainThread& main_thread, Block& block)
{
    if (block.long_line) {
        convert_long_line(main_thread, block);
        return;
    }
    const ConversionJob& job = main_thread.job;
    for (;;) {
        if (job.take_triangles) {
            const auto& records = block.triangles;
            hand_over_triangles(main_thread, records.coordinates, records.colours,
                                records.has_colour, block.raw_size);
            add_lines(main_thread, block.tally);
        } else {
            write_raw_lines(main_thread, block.raw, block.raw_size, block.tally);
        }
        if (stopped(main_thread) || block.done == block.text_size)
            break;
        convert_lines(block, job.colour_option, job.take_triangles, job.vector_path);
    }
}

// Fills every free block while input is left.
void fill_free_blocks(MainThread& main_thread)
{
    Pipeline& pipeline = main_thread.pipeline;
    while (input_left(main_thread) && has_free_block(pipeline)) {
        Block& block = block_to_fill(pipeline);
        fill_block(block, main_thread.input, main_thread.carry);
        tell_read_failure(main_thread);
        main_thread.input_waits = block.long_line;
        if (block.text_size == 0 && !block.long_line)
            continue;  // the input ended without more text
        block_filled(pipeline);
    }
    if (!input_left(main_thread))
        filling_stopped(pipeline);
}

// Converts the whole input, block after block, until it ends, a write
// fails or the run is cancelled (after a failed read too).
void convert_blocks(MainThread& main_thread)
{
    Pipeline& pipeline = main_thread.pipeline;
    while (!stopped(main_thread)) {
        fill_free_blocks(main_thread);
        if (stopped(main_thread) || all_written(pipeline))
            break;
        write_block(main_thread, oldest_converted(pipeline));
        oldest_written(pipeline);
    }
    stop_workers(pipeline);
}

}  // namespace

void MemoryDeleter::operator()(void* memory) const { free_memory(memory); }

meshcvt_status reserve_blocks(ConversionRun& run, unsigned threads)
{
    // Only the pages a run uses take memory: the blocks are not cleared. A
    // Block's members need no construction, so its memory holds one as it is.
    static_assert(std::is_trivially_default_constructible_v<Block>);
    run.threads_chosen = threads != 0;
    run.thread_count = std::clamp(threads != 0 ? threads : processor_count(), 1u, thread_limit);
    run.carry.reset(static_cast<char*>(allocate_memory(block_text_size)));
    for (; run.carry != nullptr && run.thread_count > 0; run.thread_count /= 2) {
        run.blocks.reset(static_cast<Block*>(
            allocate_memory(sizeof(Block) * run.thread_count * blocks_per_thread)));
        if (run.blocks != nullptr)
            return MESHCVT_COMPLETED;
    }
    return MESHCVT_OUT_OF_MEMORY;
}

meshcvt_report convert_open_files(ConversionRun& run, const meshcvt_options& options,
                                  const TriangleTaker& taker)
{
    const ConversionJob job{options.colour != 0, taker.take != nullptr, vector_path_for_run()};
    Pipeline pipeline;
    start_pipeline(pipeline, run.blocks.get(), run.thread_count, run.threads_chosen, convert_block,
                   &job);
    MainThread main_thread{.pipeline = pipeline,
                           .job = job,
                           .input = run.input,
                           .output = run.output,
                           .options = options,
                           .taker = taker,
                           .carry = {run.carry.get(), 0}};
    convert_blocks(main_thread);
    close_text_input(run.input);
    meshcvt_report& report = main_thread.report;
    report.bytes_read = run.input.bytes_read;
    if (main_thread.cancelled) {
        report.status = MESHCVT_CANCELLED;
    } else if (run.input.failed) {
        report.status = MESHCVT_READ_FAILED;
        report.system_error = run.input.error;
    }
    return report;
}

}  // namespace meshcvt::core
