// How the program names its files: an input named without an extension is
// a ".txt" file, and its output, unless named, the input's name with the
// extension replaced by ".raw". meshcvt_raw_name gives the rule to every
// face; the program completes its names by it too.
#pragma once

#include <cstddef>
#include <string_view>

namespace meshcvt::core {

constexpr const char* input_extension = "txt";
constexpr const char* output_extension = "raw";

// Where the file name in `name` starts: after its last '/' or '\\'.
std::size_t file_name_start(std::string_view name);

// Where the extension of `name` starts, at its point, or npos when it has
// none: at the first point of the file name, but not at a point that starts
// it (".tetra" is a hidden file without an extension).
std::size_t extension_start(std::string_view name);

// False for an empty name (an unset shell variable, say) and for a folder
// ("out/", ".", ".."): completed, they would name a hidden file such as
// "out/.raw", or something other than what was meant.
bool names_a_file(std::string_view name);

// Whether completing `name` adds the extension: it has none, or `force`
// replaces it.
bool adds_extension(std::string_view name, bool force);

// The length of `name` completed with `extension` (written without its
// point): added when it has none, or with `force` in place of its own.
std::size_t completed_length(std::string_view name, const char* extension, bool force);

// Writes `name` completed into [out, out + completed_length), no NUL.
void write_completed(std::string_view name, const char* extension, bool force, char* out);

}  // namespace meshcvt::core
