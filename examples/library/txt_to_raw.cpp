// Converts a TXT triangle file into a RAW one with libmeshcvt's C++
// interface: reads the file into memory, converts it there, and writes the
// RAW text, the colour carried as `meshcvt -c` carries it. C++17, with any
// C++ standard library: no C++ type crosses into the library.
//
// Usage: txt_to_raw_cpp INPUT.txt OUTPUT.raw
#include <meshcvt/meshcvt.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: txt_to_raw_cpp INPUT.txt OUTPUT.raw\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    std::ostringstream txt;
    txt << input.rdbuf();
    if (!input) {
        std::fprintf(stderr, "txt_to_raw_cpp: cannot read %s\n", argv[1]);
        return 1;
    }

    meshcvt::Options options;
    options.colour = true;  // as meshcvt -c
    std::string raw;
    const meshcvt::Report report = meshcvt::convert_text(txt.str(), raw, options);
    if (report.outcome != meshcvt::Outcome::completed) {
        std::fprintf(stderr, "txt_to_raw_cpp: %s\n", report.message());
        return 1;
    }

    std::ofstream output(argv[2], std::ios::binary);
    output.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    output.close();
    if (!output) {
        std::fprintf(stderr, "txt_to_raw_cpp: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%llu lines read, %llu RAW lines written with libmeshcvt %s\n",
                static_cast<unsigned long long>(report.lines_read),
                static_cast<unsigned long long>(report.raw_lines_written), meshcvt::version());
    if (report.colour_warning)
        std::printf("a colour lies outside 0 to 1\n");
    return 0;
}
