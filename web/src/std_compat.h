// Included ahead of every source of the WebAssembly build. Debian's
// emscripten (3.1.6) comes with libc++ 13, which lacks three things that
// the number reader and the value writer use: std::bit_cast, and from_chars
// and to_chars for floating-point values (libc++ 14 has them). Given here
// from its clang's builtin and from its C library (musl), whose strtof
// rounds correctly and whose printf writes "%f" exactly, as the standard
// asks of from_chars and to_chars; the browser tests compare the module's
// bytes with the program's.
#pragma once

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    return __builtin_bit_cast(To, from);
}

// The decimal in [first, last) as from_chars reads it: when it is out of
// range (strtof gives an infinity, or a zero for non-zero digits) the value
// is left alone and the result says so.
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) noexcept
{
    char text[512];
    const size_t length = static_cast<size_t>(last - first);
    if (length >= sizeof text)
        return {first, errc::invalid_argument};
    memcpy(text, first, length);
    text[length] = '\0';
    char* end = nullptr;
    const float read = strtof(text, &end);
    if (end == text)
        return {first, errc::invalid_argument};
    const size_t digits = strcspn(text, "eE");
    const bool nonzero = strspn(text, "0.") < digits;
    if (__builtin_isinf(read) || (read == 0.0f && nonzero))
        return {first + (end - text), errc::result_out_of_range};
    value = read;
    return {first + (end - text), errc{}};
}

// Fixed notation only, which is all the value writer asks for.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format,
                                int precision) noexcept
{
    char text[512];
    const int length = snprintf(text, sizeof text, "%.*f", precision, value);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text || length > last - first)
        return {last, errc::value_too_large};
    memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc{}};
}

}  // namespace std
#endif
