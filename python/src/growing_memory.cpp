/*
 * Keeps a growable byte buffer and hands its contents on. Bytes go in through append, which
 * enlarges the block by doubling; they leave by being copied out with move_out, or by passing the
 * block to an OwnedMemory that free_owned later destroys. On Linux the block is an anonymous
 * mapping resized by page remapping, elsewhere a realloc heap block, so capacity must stay the
 * exact mapped length for munmap and mremap.
 */
#include "growing_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace meshcvt::python {

namespace {

constexpr std::size_t first_capacity = std::size_t{1} << 20;

#ifdef __linux__
bool reserve(GrowingMemory& memory, std::size_t capacity)
{
    void* moved = memory.data == nullptr
                      ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0)
                      : mremap(memory.data, memory.capacity, capacity, MREMAP_MAYMOVE);
    // On failure the old mapping is still in place and neither field has changed, so the caller
    // keeps its bytes.
    if (moved == MAP_FAILED)
        return false;
    memory.data = static_cast<char*>(moved);
    memory.capacity = capacity;
    return true;
}

void free_memory(char* data, std::size_t capacity)
{
    if (data != nullptr)
        munmap(data, capacity);
}

void trim_memory(GrowingMemory& memory)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes keep 8192.
    const std::size_t kept = (memory.size + page - 1) / page * page;
    // Flags of 0 forbid a move, so data stays valid; if the call fails, the old capacity still
    // describes the mapping.
    if (kept < memory.capacity && mremap(memory.data, memory.capacity, kept, 0) != MAP_FAILED)
        memory.capacity = kept;  // shrunk where it stands
}

// Every capacity is a multiple of first_capacity, itself of the page size.
constexpr std::size_t move_piece = first_capacity;

void move_memory_out(GrowingMemory& memory, char* destination)
{
    std::size_t done = 0;
    while (memory.size - done >= move_piece) {
        std::memcpy(destination + done, memory.data + done, move_piece);
        munmap(memory.data + done, move_piece);
        done += move_piece;
    }
    std::memcpy(destination + done, memory.data + done, memory.size - done);
    // Earlier pieces are already unmapped, so only the tail, with its unused capacity, is left to
    // free.
    free_memory(memory.data + done, memory.capacity - done);
    memory = {};
}
#else
bool reserve(GrowingMemory& memory, std::size_t capacity)
{
    void* moved = std::realloc(memory.data, capacity);
    if (moved == nullptr)
        return false;
    memory.data = static_cast<char*>(moved);
    memory.capacity = capacity;
    return true;
}

void free_memory(char* data, std::size_t) { std::free(data); }

void trim_memory(GrowingMemory& memory)
{
    if (void* kept = std::realloc(memory.data, memory.size)) {
        memory.data = static_cast<char*>(kept);
        memory.capacity = memory.size;
    }
}

void move_memory_out(GrowingMemory& memory, char* destination)
{
    if (memory.size != 0)
        std::memcpy(destination, memory.data, memory.size);
    free_memory(memory.data, memory.capacity);
    memory = {};
}
#endif

}  // namespace

bool append(GrowingMemory& memory, const void* data, std::size_t size)
{
    // Subtracting avoids the overflow that size + memory.size could have.
    if (size > memory.capacity - memory.size) {
        std::size_t capacity = std::max(memory.capacity, first_capacity);
        // Holding 900,000 bytes in 1 MiB and adding 3,000,000, this doubles to 2 MiB, then 4 MiB,
        // where 3,294,304 bytes are free.
        while (capacity - memory.size < size) {
            // Another doubling would wrap around, so it gives up before touching the memory.
            if (capacity > SIZE_MAX / 2)
                return false;
            capacity *= 2;
        }
        if (!reserve(memory, capacity))
            return false;
    }
    std::memcpy(memory.data + memory.size, data, size);
    memory.size += size;
    return true;
}

void release(GrowingMemory& memory)
{
    free_memory(memory.data, memory.capacity);
    memory = {};
}

void trim(GrowingMemory& memory)
{
    // A size of zero is kept out: realloc to zero bytes may free the block while data still points
    // to it.
    if (memory.data != nullptr && memory.size != 0)
        trim_memory(memory);
}

void move_out(GrowingMemory& memory, char* destination)
{
    if (memory.data == nullptr)
        return;
    move_memory_out(memory, destination);
}

void free_owned(void* pointer)
{
    auto* owned = static_cast<OwnedMemory*>(pointer);
    free_memory(owned->data, owned->capacity);
    delete owned;
}

}  // namespace meshcvt::python
