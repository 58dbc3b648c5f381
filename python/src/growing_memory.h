// Memory that grows: the arrays and bytes a call returns, handed to numpy
// as they are, without a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace meshcvt::python {

// Grows without copying where the system can move pages (mremap on
// Linux), so that a call that returns N bytes peaks at about N, not 2N.
// Pages reserved but never written take no memory.
struct GrowingMemory {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Appends `size` bytes of `data`; false when there is no memory for them,
// the memory left as it was.
bool append(GrowingMemory& memory, const void* data, std::size_t size);

// Frees the memory, which is then empty.
void release(GrowingMemory& memory);

// Copies the bytes to `destination`, which has room for them, and frees
// the memory a piece at a time as it goes, so that the two together never
// hold much more than the bytes once; the memory is then empty.
void move_out(GrowingMemory& memory, char* destination);

// Memory handed to a numpy array, freed with it.
struct OwnedMemory {
    char* data;
    std::size_t capacity;
};

// Frees an OwnedMemory and the memory it holds: the capsule's destructor.
void free_owned(void* pointer);

// Gives the pages beyond the bytes held back to the system.
void trim(GrowingMemory& memory);

// Below this, an array is copied into numpy's own memory: the memory
// grows by whole megabytes, a small array's pages left unused.
constexpr std::size_t smallest_array_kept = std::size_t{1} << 20;

// A numpy array of `shape` over the memory, which it then owns.
template <typename Value>
py::array_t<Value> array_over(GrowingMemory& memory, std::vector<py::ssize_t> shape)
{
    if (memory.size < smallest_array_kept) {
        py::array_t<Value> array(shape);
        if (memory.size != 0)
            std::memcpy(array.mutable_data(), memory.data, memory.size);
        release(memory);
        return array;
    }
    trim(memory);
    py::capsule owner(new OwnedMemory{memory.data, memory.capacity}, free_owned);
    auto* values = reinterpret_cast<Value*>(memory.data);
    memory = {};
    return py::array_t<Value>(std::move(shape), values, owner);
}

}  // namespace meshcvt::python
