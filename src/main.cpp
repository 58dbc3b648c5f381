// meshcvt: converts a modeller's TXT triangle file into a RAW triangle file.
#include "command_line.h"
#include "conversion.h"
#include "text_io.h"

int main(int argc, char* argv[])
{
    set_up_console();
    CommandLine command_line{};
    if (!read_command_line(argc, argv, command_line))
        return 1;
    return convert_file(command_line.input_name, command_line.output_name,
                        command_line.colour_option);
}
