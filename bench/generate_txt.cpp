// Writes benchmark inputs to standard output. The same arguments give the
// same bytes.
//
//   generate_txt model MEGABYTES [SEED]   a modeller-like TXT file of about that
//       size: lines of nine coordinates with six decimals within about +-250,
//       about half of them followed by a colour in 0..1, CR LF line ends, and
//       now and then a line of text or a blank line
//   generate_txt one-line MEBIBYTES       one line of that size: nine numbers
//       with a long run of blanks before the colour
//   generate_txt long-number MEBIBYTES    a triangle whose first number has
//       that many digits
//   generate_txt widest MEGABYTES         lines whose RAW text is the longest
//       for their length, ten times as long
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model_lines.h"

namespace {

void write_model(long long size, std::uint64_t seed)
{
    char line[512];
    for (long long written = 0; written < size;) {
        const int length = write_model_line(line, seed);
        std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
        written += length;
    }
}

void write_repeated(char c, long long count)
{
    const std::string block(1 << 16, c);
    for (; count > 0; count -= static_cast<long long>(block.size()))
        std::fwrite(block.data(), 1, static_cast<std::size_t>(std::min<long long>(count, 1 << 16)),
                    stdout);
}

// Lines whose RAW text is the longest for their length: twelve numbers of
// five characters that are each written with 47, "-3e38" for example.
void write_widest(long long size)
{
    const std::string line = "-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38\r\n";
    for (long long written = 0; written < size; written += static_cast<long long>(line.size()))
        std::fputs(line.c_str(), stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("Usage: generate_txt model MEGABYTES [SEED]\n"
                   "       generate_txt one-line MEBIBYTES\n"
                   "       generate_txt long-number MEBIBYTES\n"
                   "       generate_txt widest MEGABYTES\n",
                   stderr);
        return 2;
    }
    const long long amount = std::atoll(argv[2]);
    const std::string kind = argv[1];
    if (kind == "model") {
        write_model(amount * 1000 * 1000, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    } else if (kind == "one-line") {
        const char* numbers = "1 2 3 4 5 6 7 8 9";
        std::fputs(numbers, stdout);
        write_repeated(' ', amount * 1024 * 1024 - 32);
        std::fputs("0.5 0.25 1\r\n", stdout);
    } else if (kind == "widest") {
        write_widest(amount * 1000 * 1000);
    } else if (kind == "long-number") {
        std::fputs("0.", stdout);
        write_repeated('3', amount * 1024 * 1024);
        std::fputs(" 2 3 4 5 6 7 8 9\r\n", stdout);
    } else {
        std::fprintf(stderr, "generate_txt: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
