/* Converts a TXT triangle file into a RAW one with libmeshcvt's C interface,
 * the colour carried as `meshcvt -c` carries it. C99.
 *
 * Usage: txt_to_raw INPUT.txt OUTPUT.raw
 *        txt_to_raw - <INPUT.txt >OUTPUT.raw   (standard input to standard output)
 */
#include <meshcvt/meshcvt.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* A C stream as the conversion's source: bytes read, 0 at its end, negative
 * when it failed. */
static ptrdiff_t read_file(void* context, char* buffer, size_t capacity)
{
    FILE* file = (FILE*)context;
    const size_t count = fread(buffer, 1, capacity, file);
    if (count == 0 && ferror(file))
        return -1;
    return (ptrdiff_t)count;
}

/* A C stream as its sink: 0 when all the bytes were taken. */
static int write_file(void* context, const char* data, size_t size)
{
    return fwrite(data, 1, size, (FILE*)context) == size ? 0 : 1;
}

int main(int argc, char* argv[])
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_status status;
    unsigned warning;
    char strays[256];
    const int streaming = argc == 2 && strcmp(argv[1], "-") == 0;
    FILE* log = streaming ? stderr : stdout; /* standard output may be the RAW text */

    if (argc != 3 && !streaming) {
        fprintf(stderr, "Usage: txt_to_raw INPUT.txt OUTPUT.raw\n"
                        "       txt_to_raw - <INPUT.txt >OUTPUT.raw\n");
        return 2;
    }
    /* The library loaded must be of the major version this was built with,
     * and at least its minor one, whose calls this makes. */
    if (meshcvt_version_number() / 10000 != MESHCVT_VERSION_MAJOR ||
        meshcvt_version_number() < MESHCVT_VERSION_MAJOR * 10000 + MESHCVT_VERSION_MINOR * 100) {
        fprintf(stderr, "txt_to_raw: built for libmeshcvt %s, found %s\n", MESHCVT_VERSION_STRING,
                meshcvt_version_string());
        return 1;
    }

    options.colour = 1; /* as meshcvt -c */
    if (streaming) {
#ifdef _WIN32
        /* The RAW lines end in CR LF already; the bytes pass as they are. */
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        status = meshcvt_convert_stream(read_file, stdin, write_file, stdout, &options, &report);
        if (fflush(stdout) != 0 && status == MESHCVT_COMPLETED)
            status = MESHCVT_WRITE_FAILED;
    } else {
        status = meshcvt_convert_file(argv[1], argv[2], &options, &report);
    }

    if (status != MESHCVT_COMPLETED) {
        fprintf(stderr, "txt_to_raw: %s (%s", meshcvt_status_message(status),
                meshcvt_status_name(status));
        if (report.system_error != 0)
            fprintf(stderr, ", system error %d", report.system_error);
        fprintf(stderr, "); %" PRIu64 " lines read, %" PRIu64 " RAW lines written\n",
                report.lines_read, report.raw_lines_written);
        return 1;
    }
    fprintf(log, "%" PRIu64 " lines read, %" PRIu64 " RAW lines written with libmeshcvt %s\n",
            report.lines_read, report.raw_lines_written, meshcvt_version_string());
    /* The warnings as the program prints them, and where the input strays. */
    for (warning = MESHCVT_WARNING_COLOUR; warning <= MESHCVT_WARNING_NO_TRIANGLES; warning *= 2)
        if (report.warnings & warning)
            fputs(meshcvt_warning_message((meshcvt_warning)warning), log);
    if (meshcvt_strays_text(&report, strays, sizeof strays) < sizeof strays)
        fputs(strays, log);
    return 0;
}
