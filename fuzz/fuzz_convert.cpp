// Fuzzes the whole conversion run: the input bytes are the TXT file, converted
// without and with the colour. Every RAW line written must be well formed
// (nine values, or twelve with the colour, each as "%f" or a word, one blank
// between, CR LF at the end), the report must count the RAW lines written,
// and there can be no more of them than lines read. The same bytes streamed
// in small reads convert to the same RAW text, and their triangles, read
// as values and written again, one at a time and as a set on several
// threads, give it too, with the conversion's warnings. No sink is ever
// given nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <meshcvt/meshcvt.h>

#include "raw_lines.h"

namespace {

std::string folder;

// Text in memory, read in pieces of up to 7 bytes.
struct Source {
    const char* next;
    const char* end;
};

std::ptrdiff_t read_piece(void* context, char* buffer, std::size_t capacity)
{
    Source& source = *static_cast<Source*>(context);
    const std::size_t count =
        std::min<std::size_t>({capacity, 7, static_cast<std::size_t>(source.end - source.next)});
    std::memcpy(buffer, source.next, count);
    source.next += count;
    return static_cast<std::ptrdiff_t>(count);
}

int append(void* context, const char* data, std::size_t size)
{
    if (size == 0)
        std::abort();
    static_cast<std::string*>(context)->append(data, size);
    return 0;
}

// The triangles read as values.
struct Triangles {
    std::vector<float> coordinates;
    std::vector<float> colours;
    std::vector<unsigned char> has_colour;
};

int keep(void* context, const float* coordinates, const float* colours,
         const unsigned char* has_colour, std::size_t count)
{
    Triangles& triangles = *static_cast<Triangles*>(context);
    triangles.coordinates.insert(triangles.coordinates.end(), coordinates, coordinates + 9 * count);
    triangles.colours.insert(triangles.colours.end(), colours, colours + 3 * count);
    triangles.has_colour.insert(triangles.has_colour.end(), has_colour, has_colour + count);
    return 0;
}

// The RAW text of the triangles read, each line as a conversion with the
// colour writes it: the colour first where its line had one.
std::string written_again(const Triangles& triangles)
{
    std::string raw;
    const meshcvt_options colour{sizeof colour, 1, 0, nullptr, nullptr};
    for (std::size_t i = 0; i < triangles.has_colour.size(); ++i) {
        const float* colours = triangles.has_colour[i] != 0 ? &triangles.colours[3 * i] : nullptr;
        if (meshcvt_write_triangles(&triangles.coordinates[9 * i], colours, 1, append, &raw,
                                    &colour, nullptr) != MESHCVT_COMPLETED)
            std::abort();
    }
    return raw;
}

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
    std::string raw;
    unsigned warnings = 0;
    for (const bool colour : {false, true}) {
        const meshcvt_options options{sizeof options, colour ? 1 : 0, 0, nullptr, nullptr};
        meshcvt_report report = MESHCVT_REPORT_INIT;
        if (meshcvt_convert_file(input.c_str(), output.c_str(), &options, &report) !=
            MESHCVT_COMPLETED)
            std::abort();
        raw = contents(output);
        warnings = report.warnings;
        const long lines = raw_lines(raw, colour);
        if (lines < 0 || static_cast<std::uint64_t>(lines) != report.raw_lines_written ||
            static_cast<std::size_t>(lines) > txt_lines(text))
            std::abort();
        Source source{text.data(), text.data() + text.size()};
        std::string streamed;
        if (meshcvt_convert_stream(read_piece, &source, append, &streamed, &options, nullptr) !=
                MESHCVT_COMPLETED ||
            streamed != raw)
            std::abort();
    }
    Source source{text.data(), text.data() + text.size()};
    Triangles triangles;
    if (meshcvt_read_triangles(read_piece, &source, keep, &triangles, nullptr, nullptr) !=
            MESHCVT_COMPLETED ||
        written_again(triangles) != raw)
        std::abort();
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = triangles.has_colour.size();
    set.coordinates = triangles.coordinates.data();
    set.colours = triangles.colours.data();
    set.has_colour = triangles.has_colour.data();
    const meshcvt_options threads{sizeof threads, 1, 3, nullptr, nullptr};
    std::string as_set;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    if (meshcvt_write_triangles2(&set, append, &as_set, &threads, &report) != MESHCVT_COMPLETED ||
        as_set != raw || report.raw_lines_written != set.count || report.warnings != warnings)
        std::abort();
    return 0;
}
