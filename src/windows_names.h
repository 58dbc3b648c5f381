// Names on Windows: UTF-8 names as the wide file calls take them, in their
// long-path form where they are longer than MAX_PATH allows.
#pragma once

#include <windows.h>

#include <cstddef>

namespace meshcvt::core {

// A name in UTF-16 as the wide file calls take it: up to 32,767 units, and
// the long-path prefix ("\\?\UNC\") before them. Held in a buffer of its
// own, so that no name needs memory that could run short.
constexpr std::size_t longest_wide_name = 32767;
struct WideName {
    wchar_t text[longest_wide_name + 9];
};

// Whether a name in UTF-16 is a device's path ("\\.\...").
bool is_device_path(const wchar_t* name);

// `full`, an absolute path, in its long-path form.
void long_path_form(const wchar_t* full, WideName& wide);

// The UTF-16 form of a UTF-8 file name for the wide file calls, in its
// long-path form ("\\?\C:\...") when longer than MAX_PATH allows. False
// when `name` is not UTF-8, or when it leads to a device (con, nul, aux, com1,
// lpt1 ..., with any extension, in any folder) rather than to a file.
bool to_wide_name(const char* name, WideName& wide);

}  // namespace meshcvt::core
