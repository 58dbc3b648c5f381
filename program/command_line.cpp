#include "command_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <meshcvt/meshcvt.h>

#include "console.h"
#include "file_names.h"
#include "platform.h"

namespace meshcvt::program {

using core::adds_extension;
using core::extension_start;
using core::input_extension;
using core::is_name_length_allowed;
using core::name_size;
using core::names_a_file;
using core::output_extension;

namespace {

void print_usage()
{
    console_write("MESHCVT Converter by Halvor Quent\n");
    console_write("Converts TXT files created by the KOVA modeller to RAW\n");
    console_write("files readable by programs such as GLINTOR\n\n");
    console_write("Usage:   meshcvt inputfile[.txt] [outputfile[.raw]] [options]\n");
    console_write("Options: -c  Convert RGB colour information\n\n");
}

// Says that `argument`, completed, is longer than the system takes: shown
// completed, as it would have been opened.
void report_too_long(std::string_view argument, const char* extension, bool force)
{
    const std::string_view kept = force ? argument.substr(0, extension_start(argument)) : argument;
    console_write("File name too long '");
    console_write(kept.data(), kept.size());
    if (adds_extension(argument, force)) {
        console_write(".");
        console_write(extension);
    }
    console_write("'\n");
}

// Sets `name` to `argument` completed with the extension; false, after
// saying so, when it names no file or the completed name is longer than the
// system takes.
bool set_file_name(char* name, const char* argument, const char* extension, bool force)
{
    if (!names_a_file(argument)) {
        console_report("No file name in", argument);
        return false;
    }
    const std::size_t length = std::strlen(argument);
    if (length >= name_size) {
        report_too_long(argument, extension, force);
        return false;
    }
    std::memcpy(name, argument, length + 1);
    if (!add_extension(name, name_size, extension, force) || !is_name_length_allowed(name)) {
        report_too_long(argument, extension, force);
        name[0] = '\0';
        return false;
    }
    return true;
}

// Sets the output's name to the RAW name of the input, `input_name`, which
// names a file; false, after saying so, when it is longer than the system
// takes.
bool set_raw_name(char* name, const char* input_name)
{
    const std::size_t length = meshcvt_raw_name(input_name, name, name_size);
    if (length >= name_size || !is_name_length_allowed(name)) {
        report_too_long(input_name, output_extension, true);
        name[0] = '\0';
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

// Looks at every file the arguments may name, as typed and completed either
// way, before any message can be written: standard output must not lead
// into one of them, whatever the message (see keep_console_out_of_named).
void look_at_named_files(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (is_option(argument) || !names_a_file(argument) || std::strlen(argument) >= name_size)
            continue;
        keep_console_out_of_named(argument);
        char name[name_size];
        for (const char* extension : {input_extension, output_extension})
            for (const bool force : {false, true}) {
                std::strcpy(name, argument);
                if (add_extension(name, sizeof name, extension, force))
                    keep_console_out_of_named(name);
            }
    }
}

}  // namespace

bool add_extension(char* name, std::size_t size, const char* extension, bool force)
{
    const std::string_view text = name;
    const std::size_t length = core::completed_length(text, extension, force);
    if (length >= size)
        return false;
    core::write_completed(text, extension, force, name);
    name[length] = '\0';
    return true;
}

bool read_command_line(int argc, const char* const argv[], CommandLine& command_line)
{
    look_at_named_files(argc, argv);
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
        return set_raw_name(command_line.output_name, command_line.input_name);
    return true;
}

}  // namespace meshcvt::program
