/*
 * Completes file names by working on their text alone, without asking the file system. Where the
 * extension starts decides both whether one is added and how much of the name is kept. The length
 * and the writing share these decisions, so a buffer sized with the same arguments fits exactly.
 */
#include "file_names.h"

#include <algorithm>
#include <cstring>

namespace meshcvt::core {

namespace {

bool is_folder_separator(char c) { return c == '/' || c == '\\'; }

// The part of `name` that the completed name keeps.
std::size_t stem_length(std::string_view name, bool force)
{
    // npos is the largest size, so without an extension the minimum keeps the whole name.
    return force ? std::min(extension_start(name), name.size()) : name.size();
}

}  // namespace

std::size_t file_name_start(std::string_view name)
{
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::size_t extension_start(std::string_view name)
{
    const std::size_t file_name = file_name_start(name);
    if (file_name == name.size())
        return std::string_view::npos;
    // "mesh.v2.txt" gives 4, so a forced "raw" makes "mesh.raw".
    return name.find('.', file_name + 1);  // a point at the start hides a file
}

bool names_a_file(std::string_view name)
{
    // The empty test comes first because back() needs a character.
    if (name.empty() || is_folder_separator(name.back()))
        return false;
    const std::string_view file_name = name.substr(file_name_start(name));
    return file_name != "." && file_name != "..";
}

bool adds_extension(std::string_view name, bool force)
{
    return force || extension_start(name) == std::string_view::npos;
}

std::size_t completed_length(std::string_view name, const char* extension, bool force)
{
    if (!adds_extension(name, force))
        return name.size();
    return stem_length(name, force) + 1 + std::strlen(extension);
}

void write_completed(std::string_view name, const char* extension, bool force, char* out)
{
    if (!adds_extension(name, force)) {
        std::memcpy(out, name.data(), name.size());
        return;
    }
    const std::size_t stem = stem_length(name, force);
    std::memmove(out, name.data(), stem);  // in place, for add_extension
    // Written after the stem has moved, since an overlapping `out` could lose characters still to
    // be read.
    out[stem] = '.';
    std::memcpy(out + stem + 1, extension, std::strlen(extension));
}

}  // namespace meshcvt::core
