// Fuzzes the RAW value writer against the C library's "%f" on the float made
// from the first four input bytes; infinities and not-a-numbers against the
// spellings the RAW format uses.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "float_bits.h"
#include "float_to_fixed.h"

using namespace meshcvt::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const float value = from_bits(bits);
    char expected[64];
    if (std::isnan(value))
        std::strcpy(expected, std::signbit(value) ? "-NAN" : "+NAN");
    else if (std::isinf(value))
        std::strcpy(expected, value < 0 ? "-INF" : "+INF");
    else
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
    char text[raw_value_size];
    char* end = format_raw_value(text, value);
    if (std::string(text, static_cast<std::size_t>(end - text)) != expected)
        std::abort();
    return 0;
}
