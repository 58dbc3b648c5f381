#include "command_line.h"

#include <cstring>
#include <string_view>

#include "console.h"
#include "platform.h"

namespace meshcvt {

namespace {

constexpr const char* input_extension = "txt";
constexpr const char* output_extension = "raw";

void print_usage()
{
    console_write("MESHCVT Converter by Halvor Quent\n");
    console_write("Converts TXT files created by the KOVA modeller to RAW\n");
    console_write("files readable by programs such as GLINTOR\n\n");
    console_write("Usage:   meshcvt inputfile[.txt] [outputfile[.raw]] [options]\n");
    console_write("Options: -c  Convert RGB colour information\n\n");
}

bool is_folder_separator(char c) { return c == '/' || c == '\\'; }

// Where the file name in `name` starts: after its last '/' or '\\'.
std::size_t file_name_start(std::string_view name)
{
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// Where the extension of `name` starts, or npos when it has none.
std::size_t extension_start(const std::string& name)
{
    const std::size_t file_name = file_name_start(name);
    if (file_name == name.size())
        return std::string::npos;
    return name.find('.', file_name + 1);  // a point at the start hides a file
}

// False for an empty argument (an unset shell variable, say) and for a
// folder ("out/", ".", ".."): completed, they would name a hidden file such
// as "out/.raw", or something other than what was meant.
bool names_a_file(const char* argument)
{
    const std::string_view name = argument;
    if (name.empty() || is_folder_separator(name.back()))
        return false;
    const std::string_view file_name = name.substr(file_name_start(name));
    return file_name != "." && file_name != "..";
}

// Sets `name` to `argument` completed with the extension; false, after
// saying so, when it names no file or the completed name is longer than the
// system takes.
bool set_file_name(std::string& name, const char* argument, const char* extension, bool force)
{
    if (!names_a_file(argument)) {
        console_report("No file name in", argument);
        return false;
    }
    name = argument;
    add_extension(name, extension, force);
    if (!is_name_length_allowed(name)) {
        console_report("File name too long", name.c_str());
        return false;
    }
    return true;
}

// On Windows, as on MS-DOS, a word that starts with '/' is an option. On
// POSIX every absolute path starts with '/', so there such a word is a file
// name when it holds a second '/': "/tmp/out.raw" is a name, "/c" an option.
bool is_option(const char* argument)
{
    if (argument[0] == '-')
        return true;
    if (argument[0] != '/')
        return false;
#if defined(_WIN32)
    return true;
#else
    return std::strchr(argument + 1, '/') == nullptr;
#endif
}

}  // namespace

void add_extension(std::string& name, const char* extension, bool force)
{
    const std::size_t point = extension_start(name);
    if (point != std::string::npos && !force)
        return;
    if (point != std::string::npos)
        name.erase(point);
    name.append(".").append(extension);
}

bool read_command_line(int argc, const char* const argv[], CommandLine& command_line)
{
    command_line.input_name.clear();
    command_line.output_name.clear();
    command_line.colour_option = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (is_option(argument)) {
            if (argument[1] == 'c' || argument[1] == 'C')
                command_line.colour_option = true;
        } else if (command_line.input_name.empty()) {
            if (!set_file_name(command_line.input_name, argument, input_extension, false))
                return false;
        } else if (command_line.output_name.empty()) {
            if (!set_file_name(command_line.output_name, argument, output_extension, false))
                return false;
        } else {
            console_write("Too many file names specified\n");
            return false;
        }
    }
    if (command_line.input_name.empty()) {
        print_usage();
        return false;
    }
    if (command_line.output_name.empty())
        return set_file_name(command_line.output_name, command_line.input_name.c_str(),
                             output_extension, true);
    return true;
}

}  // namespace meshcvt
