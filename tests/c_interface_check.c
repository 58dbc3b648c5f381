/* The C interface as a C99 program uses it, built with -std=c99 -pedantic:
 * converts a TXT file, the same bytes streamed, and its triangles read as
 * values and written again, each to the RAW bytes expected; cancels; and
 * has a name and a message for every status.
 *
 * Usage: c_interface_check MODEL.txt EXPECTED.raw FOLDER
 * (EXPECTED.raw as `meshcvt -c` writes it; FOLDER for the output files).
 * Exits 0 when every check holds, else prints the first that fails. */
#include <meshcvt/meshcvt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Text in memory, growing as it is written. */
typedef struct Text {
    char* bytes;
    size_t size;
} Text;

static int append(void* context, const char* data, size_t size)
{
    Text* text = (Text*)context;
    char* grown = (char*)realloc(text->bytes, text->size + size + 1);
    if (grown == NULL)
        return 1;
    memcpy(grown + text->size, data, size);
    text->bytes = grown;
    text->size += size;
    return 0;
}

static Text contents(const char* name)
{
    Text text = {NULL, 0};
    char buffer[4096];
    size_t count;
    FILE* file = fopen(name, "rb");
    if (file == NULL)
        return text;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
        append(&text, buffer, count);
    fclose(file);
    return text;
}

static int same(const Text* found, const Text* expected)
{
    return found->size == expected->size &&
           (found->size == 0 || memcmp(found->bytes, expected->bytes, found->size) == 0);
}

static ptrdiff_t read_file(void* context, char* buffer, size_t capacity)
{
    FILE* file = (FILE*)context;
    size_t count = fread(buffer, 1, capacity, file);
    return ferror(file) ? -1 : (ptrdiff_t)count;
}

/* Writes each batch of triangles again as RAW text, a triangle at a time,
 * with its colour first when its line had one. */
static int write_again(void* context, const float* coordinates, const float* colours,
                       const unsigned char* has_colour, size_t count)
{
    meshcvt_options colour = MESHCVT_OPTIONS_INIT;
    size_t i;
    colour.colour = 1;
    for (i = 0; i < count; ++i) {
        const float* own = has_colour[i] ? colours + 3 * i : NULL;
        if (meshcvt_write_triangles(coordinates + 9 * i, own, 1, append, context, &colour, NULL) !=
            MESHCVT_COMPLETED)
            return 1;
    }
    return 0;
}

static int cancel_at_once(void* context, uint64_t lines_read, uint64_t bytes_read)
{
    (void)context;
    (void)lines_read;
    (void)bytes_read;
    return 1;
}

static int fail(const char* what)
{
    fprintf(stderr, "c_interface_check: %s\n", what);
    return 1;
}

int main(int argc, char* argv[])
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    Text expected, found = {NULL, 0}, streamed = {NULL, 0}, again = {NULL, 0};
    char output[4096];
    FILE* input;
    int status;
    if (argc != 4)
        return fail("usage: c_interface_check MODEL.txt EXPECTED.raw FOLDER");
    expected = contents(argv[2]);
    options.colour = 1;
    sprintf(output, "%.4000s/c_check.raw", argv[3]);

    if (meshcvt_version_number() != MESHCVT_VERSION_NUMBER ||
        strcmp(meshcvt_version_string(), MESHCVT_VERSION_STRING) != 0)
        return fail("the library loaded is not the header's version");

    remove(output);
    if (meshcvt_convert_file(argv[1], output, &options, &report) != MESHCVT_COMPLETED ||
        report.status != MESHCVT_COMPLETED || report.raw_lines_written == 0)
        return fail("meshcvt_convert_file did not complete");
    found = contents(output);
    if (!same(&found, &expected))
        return fail("meshcvt_convert_file wrote other bytes");

    input = fopen(argv[1], "rb");
    if (input == NULL ||
        meshcvt_convert_stream(read_file, input, append, &streamed, &options, NULL) !=
            MESHCVT_COMPLETED ||
        !same(&streamed, &expected))
        return fail("meshcvt_convert_stream wrote other bytes");
    fclose(input);

    input = fopen(argv[1], "rb");
    if (input == NULL ||
        meshcvt_read_triangles(read_file, input, write_again, &again, NULL, NULL) !=
            MESHCVT_COMPLETED ||
        !same(&again, &expected))
        return fail("the triangles read and written again are other bytes");
    fclose(input);

    options.progress = cancel_at_once;
    remove(output);
    if (meshcvt_convert_file(argv[1], output, &options, NULL) != MESHCVT_CANCELLED)
        return fail("a progress function that returns 1 did not cancel");
    if ((input = fopen(output, "rb")) != NULL)
        return fail("a cancelled conversion left its output");

    for (status = MESHCVT_COMPLETED; status <= MESHCVT_INVALID_ARGUMENT; ++status) {
        if (strcmp(meshcvt_status_name((meshcvt_status)status), "unknown") == 0 ||
            strcmp(meshcvt_status_message((meshcvt_status)status), "Unknown status") == 0)
            return fail("a status has no name or message");
    }
    if (meshcvt_convert_file(NULL, output, NULL, NULL) != MESHCVT_INVALID_ARGUMENT)
        return fail("a NULL name was taken");

    printf("libmeshcvt %s from C: a file, a stream and triangles converted to the same bytes; "
           "cancelled; every status named\n",
           meshcvt_version_string());
    free(expected.bytes);
    free(found.bytes);
    free(streamed.bytes);
    free(again.bytes);
    return 0;
}
