#include "pipeline.h"

#include <algorithm>

namespace meshcvt::core {

namespace {

Block& block_at(const Pipeline& pipeline, std::uint64_t index)
{
    return pipeline.blocks[index % pipeline.block_count];
}

// Converts the next block that waits for a thread; `held` is the pipeline's
// lock, let go while converting.
void convert_claimed(Pipeline& pipeline, std::unique_lock<std::mutex>& held)
{
    Block& block = block_at(pipeline, pipeline.claimed++);
    held.unlock();
    pipeline.convert(block, pipeline.job);
    held.lock();
    block.converted = true;
    pipeline.block_converted.notify_all();
}

void work(void* context)
{
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    std::unique_lock<std::mutex> held(pipeline.lock);
    for (;;) {
        pipeline.work_ready.wait(
            held, [&pipeline] { return pipeline.stopping || pipeline.claimed < pipeline.filled; });
        if (pipeline.stopping)
            return;
        convert_claimed(pipeline, held);
    }
}

void start_workers(Pipeline& pipeline)
{
    // A thread that cannot be started leaves its share to the others.
    while (pipeline.worker_count + 1 < pipeline.thread_count &&
           start_thread(pipeline.workers[pipeline.worker_count], work, &pipeline))
        ++pipeline.worker_count;
}

}  // namespace

void start_pipeline(Pipeline& pipeline, Block* blocks, unsigned thread_count, bool threads_chosen,
                    ConvertBlock convert, const void* job)
{
    pipeline.blocks = blocks;
    pipeline.block_count = std::size_t{thread_count} * blocks_per_thread;
    pipeline.convert = convert;
    pipeline.job = job;
    pipeline.thread_count = thread_count;
    pipeline.blocks_before_workers =
        threads_chosen ? 2 : std::max<std::uint64_t>(pipeline.block_count, 2);
}

bool has_free_block(const Pipeline& pipeline)
{
    return pipeline.filled - pipeline.written < pipeline.block_count;
}

Block& block_to_fill(Pipeline& pipeline) { return block_at(pipeline, pipeline.filled); }

// A sleeping worker is woken only once as many blocks wait as there are
// threads: the workers awake take the blocks as they come, and where they
// outpace the filling, waking one for each block would put a thread to
// sleep and wake it again for every block.
void block_filled(Pipeline& pipeline)
{
    bool wake_worker = false;
    {
        const std::lock_guard<std::mutex> held(pipeline.lock);
        block_to_fill(pipeline).converted = false;
        ++pipeline.filled;
        wake_worker = pipeline.filled - pipeline.claimed >= pipeline.thread_count;
    }
    if (wake_worker)
        pipeline.work_ready.notify_one();
    if (pipeline.filled == pipeline.blocks_before_workers)
        start_workers(pipeline);
}

void filling_stopped(Pipeline& pipeline)
{
    std::uint64_t waiting = 0;
    {
        const std::lock_guard<std::mutex> held(pipeline.lock);
        waiting = std::min<std::uint64_t>(pipeline.filled - pipeline.claimed, pipeline.worker_count);
    }
    for (; waiting > 0; --waiting)
        pipeline.work_ready.notify_one();
}

bool all_written(const Pipeline& pipeline) { return pipeline.written == pipeline.filled; }

Block& oldest_converted(Pipeline& pipeline)
{
    Block& oldest = block_at(pipeline, pipeline.written);
    std::unique_lock<std::mutex> held(pipeline.lock);
    while (!oldest.converted) {
        if (pipeline.claimed < pipeline.filled)
            convert_claimed(pipeline, held);
        else
            pipeline.block_converted.wait(held);
    }
    return oldest;
}

void oldest_written(Pipeline& pipeline)
{
    const std::lock_guard<std::mutex> held(pipeline.lock);
    ++pipeline.written;
}

void stop_workers(Pipeline& pipeline)
{
    {
        const std::lock_guard<std::mutex> held(pipeline.lock);
        pipeline.stopping = true;
    }
    pipeline.work_ready.notify_all();
    for (unsigned i = 0; i < pipeline.worker_count; ++i)
        join_thread(pipeline.workers[i]);
    pipeline.worker_count = 0;
}

}  // namespace meshcvt::core
