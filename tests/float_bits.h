// Floats compared by their bits, so that a test tells -0 from 0 and one
// not-a-number from another.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t bits_of(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float from_bits(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
