// The plain way to convert a TXT file, for comparison only: fgets into a
// 256-byte buffer, sscanf with twelve "%f", fprintf with "%f". On the
// benchmark's files (short CR LF lines) its RAW output equals meshcvt's.
//
// Usage: baseline INPUT OUTPUT [-c]
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("Usage: baseline INPUT OUTPUT [-c]\n", stderr);
        return 2;
    }
    const bool colour = argc > 3 && std::strcmp(argv[3], "-c") == 0;
    std::FILE* input = std::fopen(argv[1], "r");
    std::FILE* output = std::fopen(argv[2], "w");
    if (input == nullptr || output == nullptr) {
        std::perror("baseline");
        return 1;
    }
    char line[256];
    float v[12];
    long count = 0;
    while (std::fgets(line, sizeof line, input) != nullptr) {
        if (++count % 10 == 0)
            std::printf("%ld\r", count);
        const int found =
            std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
        if (found == 9 || (found == 12 && !colour))
            std::fprintf(output, "%f %f %f %f %f %f %f %f %f\r\n", v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7], v[8]);
        else if (found == 12)
            std::fprintf(output, "%f %f %f %f %f %f %f %f %f %f %f %f\r\n", v[9], v[10], v[11],
                         v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    std::printf("\n");
    std::fclose(input);
    return std::fclose(output) == 0 ? 0 : 1;
}
