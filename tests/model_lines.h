// Lines of a modeller-like TXT file, made deterministically: the same state
// gives the same lines on every platform. The benchmarks measure files of
// them, and the conversion tests convert them.
#pragma once

#include <cstdint>
#include <cstdio>

// splitmix64: small, fast and the same on every platform.
inline std::uint64_t next_random(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// A number with six decimals, its millionths drawn from [lowest, highest].
inline int write_number(char* out, std::uint64_t& state, long long lowest, long long highest)
{
    const auto range = static_cast<std::uint64_t>(highest - lowest + 1);
    const long long millionths = lowest + static_cast<long long>(next_random(state) % range);
    const long long magnitude = millionths < 0 ? -millionths : millionths;
    return std::sprintf(out, "%s%lld.%06lld", millionths < 0 ? "-" : "", magnitude / 1000000,
                        magnitude % 1000000);
}

// Writes one line, CR LF included, into `line` (room for 512 characters) and
// returns its length: a triangle, about half of them with a colour, and now
// and then a line of text or a blank line. With `untidy`, as files that
// have been through other hands: about one colour in seven may lie below
// range, and a third of the lines end in CR CR LF. Either way the same
// numbers are drawn, so the tidy lines do not depend on the untidy ones.
inline int write_model_line(char* line, std::uint64_t& state, bool untidy = false)
{
    const std::uint64_t kind = next_random(state) % 100;
    if (kind == 0)
        return std::sprintf(line, "object %llu\r\n",
                            static_cast<unsigned long long>(next_random(state) % 1000));
    if (kind == 1)
        return std::sprintf(line, "\r\n");
    int length = 0;
    for (int i = 0; i < 9; ++i) {
        length += write_number(line + length, state, -250'000'000, 250'000'000);
        line[length++] = ' ';
    }
    const long long lowest_colour = untidy && kind % 7 == 0 ? -200'000 : 0;
    if (kind % 2 == 0)
        for (int i = 0; i < 3; ++i) {
            length += write_number(line + length, state, lowest_colour, 1'000'000);
            line[length++] = ' ';
        }
    line[length - 1] = '\r';
    if (untidy && kind % 3 == 0)
        line[length++] = '\r';
    line[length++] = '\n';
    return length;
}
