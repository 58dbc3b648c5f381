// Names on Windows (see windows_names.h), and the lengths of names (see
// platform.h).
#include "windows_names.h"

#include <cstring>
#include <cwchar>

#include "platform.h"

namespace meshcvt::core {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

bool starts_with(const wchar_t* text, const wchar_t* start)
{
    return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

// Names from this length on may not fit the plain file calls.
constexpr std::size_t long_name_length = 248;

}  // namespace

bool is_device_path(const wchar_t* name)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return separator(name[0]) && separator(name[1]) && name[2] == L'.' && separator(name[3]);
}

void long_path_form(const wchar_t* full, WideName& wide)
{
    wchar_t* out = wide.text;
    if (starts_with(full, L"\\\\?\\")) {
        // already in that form
    } else if (starts_with(full, L"\\\\")) {  // \\server\share\...
        out = std::wcscpy(out, L"\\\\?\\UNC") + 7;
        full += 1;  // keeps one '\'
    } else {
        out = std::wcscpy(out, L"\\\\?\\") + 4;
    }
    std::wcscpy(out, full);
}

bool to_wide_name(const char* name, WideName& wide)
{
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.text,
                                          static_cast<int>(longest_wide_name + 1));
    if (units <= 0)
        return false;
    WideName full;  // the absolute form, as the file calls resolve it: "aux.raw" is "\\.\aux"
    const DWORD length = GetFullPathNameW(wide.text, longest_wide_name + 1, full.text, nullptr);
    if (length == 0 || length > longest_wide_name ||
        (is_device_path(full.text) && !is_device_path(wide.text)))
        return false;
    if (static_cast<std::size_t>(units - 1) >= long_name_length || length >= long_name_length)
        long_path_form(full.text, wide);
    return true;
}

bool is_name_length_allowed(const char* name)
{
    std::size_t units = 0;
    for (; *name != '\0'; ++name) {
        const auto byte = static_cast<unsigned char>(*name);
        units += byte >= 0xf0                  ? 2
                 : is_continuation_byte(*name) ? 0
                                               : 1;  // 4 bytes: a surrogate pair
    }
    return units <= longest_wide_name;
}

std::size_t opened_name_length(const char* name)
{
    std::size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        --length;
    return length;
}

}  // namespace meshcvt::core
