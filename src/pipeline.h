// The threads of a run and the ring of blocks they share, for any kind of
// work that is cut into blocks filled in order, converted on any thread and
// written in order: a conversion's blocks of input lines (conversion.cpp),
// a triangle set's blocks of triangles (triangle_writing.cpp). The design
// note at the top of conversion.cpp tells how it goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "block_conversion.h"
#include "platform.h"

namespace meshcvt::core {

constexpr unsigned thread_limit = 8;
constexpr unsigned blocks_per_thread = 2;

// How a block is converted, by whichever thread claims it; `job` is what
// the kind of work shares between its blocks, only read.
using ConvertBlock = void (*)(Block& block, const void* job);

// What the main thread and the workers share.
struct Pipeline {
    // Set before any worker starts, then only read.
    Block* blocks;
    std::size_t block_count;
    ConvertBlock convert;
    const void* job;
    unsigned thread_count;
    std::uint64_t blocks_before_workers;  // filled before the workers start
    // Under `lock`: the counters of the design note.
    std::mutex lock{};
    std::condition_variable work_ready{};       // a block was filled, or the run stops
    std::condition_variable block_converted{};  // a block's `converted` was set
    std::uint64_t filled = 0;
    std::uint64_t claimed = 0;
    std::uint64_t written = 0;
    bool stopping = false;
    // The main thread's alone.
    Thread workers[thread_limit - 1]{};
    unsigned worker_count = 0;
};

// Sets a pipeline up on `blocks`, blocks_per_thread for each of its
// `thread_count` threads, for work converted by `convert`. The workers
// start once enough blocks are filled: two with `threads_chosen` by the
// caller (an input that fits in one block is converted on the calling
// thread alone); with the number left to the library, a ring full, since a
// few blocks take less time on the calling thread than starting threads for
// them does, and an input that fills the ring is worth them.
void start_pipeline(Pipeline& pipeline, Block* blocks, unsigned thread_count, bool threads_chosen,
                    ConvertBlock convert, const void* job);

// The next block to fill, when one is free.
bool has_free_block(const Pipeline& pipeline);
Block& block_to_fill(Pipeline& pipeline);

// Hands the block just filled to the threads; starts them once enough
// blocks are filled.
void block_filled(Pipeline& pipeline);

// Where the filling stops for the input (its end, or a long line to be read
// on) rather than for want of a free block, no more blocks come to wake a
// worker for those that wait: a worker is woken for each of them.
void filling_stopped(Pipeline& pipeline);

// Whether every block filled is written.
bool all_written(const Pipeline& pipeline);

// The oldest block not written, once converted; the main thread converts
// blocks that wait for a thread meanwhile.
Block& oldest_converted(Pipeline& pipeline);

// The oldest block is written, and free again.
void oldest_written(Pipeline& pipeline);

// Stops the workers and waits for them.
void stop_workers(Pipeline& pipeline);

}  // namespace meshcvt::core
