// meshcvt: converts a modeller's TXT triangle file into a RAW triangle file.
#include "command_line.h"
#include "platform.h"
#include "run.h"

using namespace meshcvt;

int main(int argc, char* argv[])
{
    if (!prepare_process())
        return 1;
    const Arguments arguments = utf8_arguments(argc, argv);
    CommandLine command_line{};
    if (!read_command_line(arguments.count, arguments.values, command_line))
        return 1;
    return run_conversion(command_line.input_name.c_str(), command_line.output_name.c_str(),
                          command_line.colour_option);
}
