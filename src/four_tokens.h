// What the paths that read four numbers a step share (AVX2, AVX-512 and
// WebAssembly SIMD): where four tokens in 64 bytes end. Included by those
// paths' files after MESHCVT_BEGIN_TARGET, and so compiled for each path's
// instructions in a copy of its own, in a namespace of the file's own; it
// includes nothing, the file having included what it needs before.
#pragma once

namespace meshcvt::core {
namespace {

// One bit for each of the 64 bytes at `p` that is at or below ' ', and one
// for each that is a blank.
struct SeparatorBits {
    std::uint64_t ends;
    std::uint64_t blanks;
};

// Where the first four tokens in 64 bytes end, from the bytes' separator
// bits: `ends` their ends, `lengths` their lengths; `plain` when one blank
// stands between each and the next and none is longer than a plain decimal.
struct FourEnds {
    int ends[4];
    int lengths[4];
    bool plain;
};

// The trailing zeros of a word (64 for 0), and the word without its lowest
// set bit: one instruction each with BMI on x86-64 (the x86 paths' code is
// kept as its exhaustive checks ran it), and in WebAssembly.
#if defined(MESHCVT_SSE2)
inline int trailing_zeros(std::uint64_t word) { return static_cast<int>(_tzcnt_u64(word)); }
inline std::uint64_t without_lowest_bit(std::uint64_t word) { return _blsr_u64(word); }
#else
inline int trailing_zeros(std::uint64_t word) { return std::countr_zero(word); }
inline std::uint64_t without_lowest_bit(std::uint64_t word) { return word & (word - 1); }
#endif

inline FourEnds four_token_ends(SeparatorBits bits)
{
    FourEnds found{};
    std::uint64_t fourth_on = bits.ends;  // the ends from the fourth token's on
    for (int i = 0; i < 4; ++i) {
        found.ends[i] = trailing_zeros(fourth_on);
        if (i < 3)
            fourth_on = without_lowest_bit(fourth_on);
    }
    const std::uint64_t separators = bits.ends ^ fourth_on;
    found.lengths[0] = found.ends[0];
    for (int i = 1; i < 4; ++i)
        found.lengths[i] = found.ends[i] - found.ends[i - 1] - 1;
    found.plain =
        ((separators & ~bits.blanks) | (separators << 1 & bits.ends)) == 0 &&
        static_cast<unsigned>(found.lengths[0] | found.lengths[1] | found.lengths[2] |
                              found.lengths[3]) <= static_cast<unsigned>(plain_length_limit);
    return found;
}

}  // namespace
}  // namespace meshcvt::core
