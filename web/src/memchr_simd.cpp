// memchr for the module built with SIMD, in place of the C library's, which
// emscripten compiles to look at four bytes a step: a conversion passes
// over all of its text with it twice, for Ctrl-Z and for carriage returns.
// Sixteen bytes a step here, each load an aligned block of sixteen that
// holds a byte of the range, so that it reads no page the range does not
// reach (linear memory ends on a page, a multiple of sixteen).
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

extern "C" void* memchr(const void* source, int c, std::size_t size)
{
    if (size == 0)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(source);
    // A size beyond the end of memory stops at it, as a byte found does.
    const std::uintptr_t end = size > UINTPTR_MAX - start ? UINTPTR_MAX : start + size;
    const v128_t wanted = wasm_i8x16_splat(static_cast<std::int8_t>(c));
    auto matches = [&wanted](std::uintptr_t block) {
        return wasm_i8x16_bitmask(
            wasm_i8x16_eq(wasm_v128_load(reinterpret_cast<const void*>(block)), wanted));
    };
    std::uintptr_t block = start & ~std::uintptr_t{15};
    std::uint32_t found = matches(block) & (0xffffu << (start - block));
    while (found == 0) {
        block += 16;
        if (block >= end)
            return nullptr;
        found = matches(block);
    }
    const std::uintptr_t at = block + static_cast<std::uintptr_t>(__builtin_ctz(found));
    return at < end ? reinterpret_cast<void*>(at) : nullptr;
}
