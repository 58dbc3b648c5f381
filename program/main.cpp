// meshcvt: converts a modeller's TXT triangle file into a RAW triangle file.
#include "command_line.h"
#include "console.h"
#include "process.h"
#include "run.h"

using namespace meshcvt::program;

int main(int argc, char* argv[])
{
    if (!prepare_process())
        return 1;
    static CommandLine command_line;  // two names as long as the system takes
    Arguments arguments{};
    int status = 1;
    if (!utf8_arguments(argc, argv, arguments))
        console_write("Not enough memory to read the command line\n");
    else if (read_command_line(arguments.count, arguments.values, command_line))
        status = run_conversion(command_line.input_name, command_line.output_name,
                                command_line.colour_option);
    console_flush();
    return status;
}
