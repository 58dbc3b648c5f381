// The loop over the numbers of a line that every vector path makes: plain
// decimals one blank apart, read with the path's own step of four at once
// where it has one and room is left, else one at a time. Included by each
// path's file after its MESHCVT_BEGIN_TARGET, so that the loop is compiled
// for that path's instructions, in a copy of its own in a namespace of the
// file's own; it includes nothing, the file having included plain_token.h.
#pragma once

namespace meshcvt::core {
namespace {

// Reads four tokens one blank apart at `p` as four calls of
// scan_plain_token would, all at once; returns the end of the fourth, or
// null, `values` untouched, where it cannot.
using FourStep = const char* (*)(const char* p, float values[4]);

// Reads the token at `p` as scan_plain_token does: its end, or null.
using OneStep = const char* (*)(const char* p, float& value);

// scan_plain_decimals with `scan_four`, or one number a step when it is
// null; each number not read four at once by `scan_one`, by default
// scan_plain_token.
template <FourStep scan_four, OneStep scan_one = nullptr>
[[gnu::always_inline]] inline int scan_plain_decimal_run(const char* p, float* values, int room,
                                                         const char*& next)
{
    next = p;
    int count = 0;
    while (count < room) {
        int read = 4;
        const char* end = nullptr;
        if constexpr (scan_four != nullptr)
            end = count + 4 <= room ? scan_four(next, values + count) : nullptr;
        if (end == nullptr) {
            read = 1;
            if constexpr (scan_one != nullptr)
                end = scan_one(next, values[count]);
            else
                end = scan_plain_token(next, values[count]);
        }
        if (end == nullptr)
            break;
        count += read;
        if (!another_follows(end, next))
            break;
    }
    return count;
}

}  // namespace
}  // namespace meshcvt::core
