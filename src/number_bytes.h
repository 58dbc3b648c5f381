// The first stage of reading numbers: sixteen bytes classified at once, so
// that where a number ends, and which of its bytes are digits, is known
// after a few operations rather than after a loop over its characters.
//
// With SSE2 (see vector_paths.h) one register classifies the sixteen bytes;
// elsewhere two 64-bit words do its work.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "vector_paths.h"

namespace meshcvt::core {

// Of the sixteen bytes at a position, one bit a byte, the first in bit 0:
// which end a number (any byte at or below ' ': a blank, a NUL or another
// control character) and which are digits.
struct NumberBytes {
    unsigned ends;
    unsigned digits;
};

// The position of the lowest set bit of a word that is not zero. Unlike
// std::countr_zero it need not test for zero first, which costs a branch
// where the processor has no instruction that counts zeros of zero.
inline int lowest_set_bit(unsigned nonzero) { return __builtin_ctz(nonzero); }

#if defined(MESHCVT_SSE2)

// The bytes of `chars` below `limit`, compared as unsigned: SSE2 compares
// bytes as signed, so both sides are moved by 0x80.
inline __m128i below(__m128i chars, int limit)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    return _mm_cmplt_epi8(_mm_xor_si128(chars, flip),
                          _mm_set1_epi8(static_cast<char>(0x80 + limit)));
}

// One bit for each byte lane of a mask, the first lane in bit 0.
inline unsigned lane_bits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

// The sixteen bytes at `p`, which may be read.
inline NumberBytes classify_number_bytes(const char* p)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {lane_bits(below(chars, '!')),
            lane_bits(below(_mm_sub_epi8(chars, _mm_set1_epi8('0')), 10))};
}

#else

// Eight characters are read as one 64-bit word, first character in the
// lowest byte.
static_assert(std::endian::native == std::endian::little);

inline std::uint64_t load_eight(const char* p)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, sizeof chunk);
    return chunk;
}

constexpr std::uint64_t top_bits = 0x8080808080808080;
constexpr std::uint64_t low_bits = 0x0101010101010101;

// The top bit of each byte set where the byte is below '!'. Setting each top
// bit before subtracting keeps borrows inside their bytes.
inline std::uint64_t low_bytes(std::uint64_t word)
{
    return ~((word | top_bits) - '!' * low_bits) & ~word & top_bits;
}

// The top bit of each byte set where the byte is a digit: digits become 0 to
// 9, and any other byte has a bit set above them.
inline std::uint64_t digit_bytes(std::uint64_t word)
{
    const std::uint64_t values = word ^ ('0' * low_bits);
    return ~(((values & ~top_bits) + 0x7676767676767676) | values) & top_bits;
}

// Gathers the top bits of the eight bytes into bits 0 to 7.
inline unsigned gather(std::uint64_t top_bits_only)
{
    return static_cast<unsigned>((top_bits_only * 0x0002040810204081) >> 56);
}

// The sixteen bytes at `p`, which may be read.
inline NumberBytes classify_number_bytes(const char* p)
{
    const std::uint64_t first = load_eight(p);
    const std::uint64_t second = load_eight(p + 8);
    return {gather(low_bytes(first)) | gather(low_bytes(second)) << 8,
            gather(digit_bytes(first)) | gather(digit_bytes(second)) << 8};
}

#endif

}  // namespace meshcvt::core
