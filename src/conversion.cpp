#include "conversion.h"

#include <charconv>
#include <cstdint>

#include "platform.h"
#include "text_io.h"

namespace {

// Shows how many lines have been read: the carriage return after the number
// lets the next count overwrite it on the console.
void show_line_count(std::uint64_t line_count)
{
    char text[24];
    char* end = std::to_chars(text, text + 20, line_count).ptr;
    *end++ = '\r';
    console_write(text, static_cast<std::size_t>(end - text));
}

// Converts line after line until the input ends or a read or write fails.
void convert_lines(TextInput& input, TextOutput& output, bool colour_option, bool& colour_warning)
{
    std::uint64_t line_count = 0;
    LineText line{};
    TriangleValues triangle{};
    while (!output.failed && start_line(input, line)) {
        ++line_count;
        if (line_count % 10 == 0)
            show_line_count(line_count);
        const int count = scan_txt_line(line, triangle);
        skip_rest_of_line(line);
        if (input.failed)  // the line may be cut short: leave it out
            break;
        const bool with_colour = count == triangle_value_count && colour_option;
        if (count == coordinate_count || count == triangle_value_count)
            write_raw_line(output, triangle, with_colour);
        if (with_colour)
            check_colour(triangle, colour_warning);
    }
}

}  // namespace

int convert_file(const char* input_name, const char* output_name, bool colour_option)
{
    TextInput input;
    TextOutput output;
    if (!open_text_input(input, input_name)) {
        console_report("Unable to open input file", input_name);
        return 1;
    }
    // Opening the output empties it: never when it is the input itself.
    if (is_same_file(input, input_name, output_name)) {
        console_report("Input and output are the same file", input_name);
        close_text_input(input);
        return 1;
    }
    if (!open_text_output(output, output_name)) {
        console_report("Unable to open output file", output_name);
        close_text_input(input);
        return 1;
    }

    bool colour_warning = false;
    convert_lines(input, output, colour_option, colour_warning);
    console_write("\n");  // ends the line of running counts
    close_text_input(input);
    const bool written = close_text_output(output);
    if (input.failed) {
        console_report("Unable to read input file", input_name);
        return 1;
    }
    if (!written) {
        console_report("Unable to write output file", output_name);
        return 1;
    }
    report_colour_warning(colour_warning);
    return 0;
}

void check_colour(const TriangleValues& triangle, bool& colour_warning)
{
    constexpr double lowest = -0.01;
    constexpr double highest = 1.01;
    for (int i = coordinate_count; i < triangle_value_count; ++i) {
        const double value = triangle.values[i];
        if (!(value >= lowest && value <= highest)) {  // a not-a-number fails both
            colour_warning = true;
            return;
        }
    }
}

void report_colour_warning(bool colour_warning)
{
    if (!colour_warning)
        return;
    console_write("WARNING: Input file contains one or more illegal colour values.\n");
    console_write("Input file may not be in the correct format\n\n");
}
