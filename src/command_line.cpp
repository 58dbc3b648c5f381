#include "command_line.h"

#include <cassert>
#include <cstring>

#include "platform.h"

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

// add_extension's answer when it leaves a name as it is.
constexpr std::size_t name_unchanged = static_cast<std::size_t>(-1);

// Where add_extension writes the point and the extension into `name`: at the
// first point of the file name, or at the end when there is none.
std::size_t extension_position(const char* name, bool force)
{
    const char* file_name = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (is_folder_separator(*c))
            file_name = c + 1;
    const char* point = std::strchr(file_name, '.');
    if (point == nullptr)
        return std::strlen(name);
    return force ? static_cast<std::size_t>(point - name) : name_unchanged;
}

// False for an empty argument (an unset shell variable, say) and for a folder
// ("out/"): completed, they would name a hidden file such as "out/.raw".
bool names_a_file(const char* argument)
{
    const std::size_t length = std::strlen(argument);
    return length > 0 && !is_folder_separator(argument[length - 1]);
}

// Copies `argument` into `name` and completes it with the extension; false,
// after saying so, when it names no file or the completed name does not fit.
bool set_file_name(char (&name)[file_name_size], const char* argument, const char* extension,
                   bool force)
{
    if (!names_a_file(argument)) {
        console_report("No file name in", argument);
        return false;
    }
    const std::size_t position = extension_position(argument, force);
    const bool extended = position != name_unchanged;
    const std::size_t kept = extended ? position : std::strlen(argument);
    const std::size_t length = extended ? kept + 1 + std::strlen(extension) : kept;
    if (length >= file_name_size) {
        console_write("File name too long '");
        console_write(argument, kept);
        if (extended) {
            console_write(".");
            console_write(extension);
        }
        console_write("'\n");
        return false;
    }
    std::memcpy(name, argument, kept);
    name[kept] = '\0';
    if (extended)
        add_extension(name, extension, force);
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

void add_extension(char* name, const char* extension, bool force)
{
    const std::size_t position = extension_position(name, force);
    if (position == name_unchanged)
        return;
    assert(position + 1 + std::strlen(extension) < file_name_size);  // the room it needs
    name[position] = '.';
    std::strcpy(name + position + 1, extension);
}

bool read_command_line(int argc, const char* const argv[], CommandLine& command_line)
{
    command_line.input_name[0] = '\0';
    command_line.output_name[0] = '\0';
    command_line.colour_option = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (is_option(argument)) {
            if (argument[1] == 'c' || argument[1] == 'C')
                command_line.colour_option = true;
        } else if (command_line.input_name[0] == '\0') {
            if (!set_file_name(command_line.input_name, argument, input_extension, false))
                return false;
        } else if (command_line.output_name[0] == '\0') {
            if (!set_file_name(command_line.output_name, argument, output_extension, false))
                return false;
        } else {
            console_write("Too many file names specified\n");
            return false;
        }
    }
    if (command_line.input_name[0] == '\0') {
        print_usage();
        return false;
    }
    if (command_line.output_name[0] == '\0')
        return set_file_name(command_line.output_name, command_line.input_name, output_extension,
                             true);
    return true;
}
