// Fuzzes the whole conversion run: the input bytes are the TXT file, converted
// without and with the colour. Every RAW line written must be well formed
// (nine values, or twelve with the colour, each as "%f" or a word, one blank
// between, CR LF at the end), the report must count the RAW lines written,
// and there can be no more of them than lines read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "conversion.h"
#include "raw_lines.h"

using namespace meshcvt;

namespace {

std::string folder;

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/fuzz_convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = folder + "/scene.txt";
    const std::string output = folder + "/scene.raw";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(input, std::ios::binary | std::ios::trunc) << text;
    for (const bool colour : {false, true}) {
        Options options;
        options.colour = colour;
        const Report report = convert_file(input.c_str(), output.c_str(), options);
        if (report.outcome != Outcome::completed)
            std::abort();
        const long lines = raw_lines(contents(output), colour);
        if (lines < 0 || static_cast<std::uint64_t>(lines) != report.raw_lines_written ||
            static_cast<std::size_t>(lines) > txt_lines(text))
            std::abort();
    }
    return 0;
}
