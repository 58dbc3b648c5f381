#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* input_extension = "txt";
constexpr const char* output_extension = "raw";

void print_usage()
{
    std::fputs("MESHCVT Converter by Halvor Quent\n", stdout);
    std::fputs("Converts TXT files created by the KOVA modeller to RAW\n", stdout);
    std::fputs("files readable by programs such as GLINTOR\n\n", stdout);
    std::fputs("Usage:   meshcvt inputfile[.txt] [outputfile[.raw]] [options]\n", stdout);
    std::fputs("Options: -c  Convert RGB colour information\n\n", stdout);
}

// add_extension's answer when it leaves a name as it is.
constexpr std::size_t name_unchanged = static_cast<std::size_t>(-1);

// Where add_extension writes the point and the extension into `name`: at the
// first point of the file name, or at the end when there is none.
std::size_t extension_position(const char* name, bool force)
{
    const char* file_name = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            file_name = c + 1;
    const char* point = std::strchr(file_name, '.');
    if (point == nullptr)
        return std::strlen(name);
    return force ? static_cast<std::size_t>(point - name) : name_unchanged;
}

// Copies `argument` into `name` and completes it with the extension; false,
// after saying so, when the completed name does not fit.
bool set_file_name(char (&name)[file_name_size], const char* argument, const char* extension,
                   bool force)
{
    const std::size_t position = extension_position(argument, force);
    const bool extended = position != name_unchanged;
    const std::size_t kept = extended ? position : std::strlen(argument);
    const std::size_t length = extended ? kept + 1 + std::strlen(extension) : kept;
    if (length >= file_name_size) {
        std::printf("File name too long '%.*s%s%s'\n", static_cast<int>(kept), argument,
                    extended ? "." : "", extended ? extension : "");
        return false;
    }
    std::memcpy(name, argument, kept);
    name[kept] = '\0';
    if (extended)
        add_extension(name, extension, force);
    return true;
}

bool is_option(const char* argument) { return argument[0] == '-' || argument[0] == '/'; }

}  // namespace

void add_extension(char* name, const char* extension, bool force)
{
    const std::size_t position = extension_position(name, force);
    if (position == name_unchanged)
        return;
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
            std::fputs("Too many file names specified\n", stdout);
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
