/* The C interface as a C99 program uses it, built with -std=c99 -pedantic
 * -Wall -Wextra -Werror: converts a TXT file, the same bytes streamed, and
 * its triangles read as values and written again, one at a time, as a set
 * to a sink, as a set to a file and as a set of doubles, each to the RAW
 * bytes expected; streams into a file, which may not be the input;
 * cancels; names an output and words the warnings as the program does; and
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
    /* Bytes written so far; the block holds one more, which is not counted. */
    size_t size;
} Text;

/* A sink for the library's output: 0 means go on, 1 stops the call. The size grows only after the
   copy, so when memory runs short the Text still holds what it had and can be freed. */
static int append(void* context, const char* data, size_t size)
{
    Text* text = (Text*)context;
    /* The extra byte keeps the request above zero, where realloc may return NULL without being
       short of memory. */
    char* grown = (char*)realloc(text->bytes, text->size + size + 1);
    if (grown == NULL)
        return 1;
    memcpy(grown + text->size, data, size);
    text->bytes = grown;
    text->size += size;
    return 0;
}

/* A file that cannot be opened gives an empty Text, which then differs from any expected bytes
   that are not empty. */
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
    /* With size 0 the bytes may be NULL, which memcmp must not be given. */
    return found->size == expected->size &&
           (found->size == 0 || memcmp(found->bytes, expected->bytes, found->size) == 0);
}

static ptrdiff_t read_file(void* context, char* buffer, size_t capacity)
{
    FILE* file = (FILE*)context;
    size_t count = fread(buffer, 1, capacity, file);
    /* fread comes back short both at the end and on an error; ferror tells them apart, so that a
       failed read is not taken for the end of the input, a count of 0. */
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
        /* Nine coordinates and three colour values a triangle: triangle 2 starts at coordinates +
           18 and colours + 6. NULL makes this one triangle a line without colour, even when others
           in the batch have one. */
        const float* own = has_colour[i] ? colours + 3 * i : NULL;
        /* Each call writes one triangle into the same Text, so the pieces join in order into what
           a whole conversion writes. */
        if (meshcvt_write_triangles(coordinates + 9 * i, own, 1, append, context, &colour, NULL) !=
            MESHCVT_COMPLETED)
            return 1;
    }
    return 0;
}

/* A triangle set kept as the batches come. */
typedef struct Set {
    float* coordinates;
    float* colours;
    unsigned char* has_colour;
    size_t count;
} Set;

/* Returns 1 on success, the reverse of the callbacks here. On failure *memory still points to the
   old block, which stays valid. */
static int grow(void** memory, size_t size)
{
    void* grown = realloc(*memory, size);
    if (grown == NULL)
        return 0;
    *memory = grown;
    return 1;
}

/* Adds a batch after those already kept. With 2 triangles held and 3 arriving, the coordinates
   grow to 45 floats and the copy starts at float 18. */
static int keep(void* context, const float* coordinates, const float* colours,
                const unsigned char* has_colour, size_t count)
{
    Set* set = (Set*)context;
    const size_t total = set->count + count;
    if (!grow((void**)&set->coordinates, total * 9 * sizeof(float)) ||
        !grow((void**)&set->colours, total * 3 * sizeof(float)) ||
        !grow((void**)&set->has_colour, total))
        return 1;
    memcpy(set->coordinates + 9 * set->count, coordinates, count * 9 * sizeof(float));
    memcpy(set->colours + 3 * set->count, colours, count * 3 * sizeof(float));
    memcpy(set->has_colour + set->count, has_colour, count);
    /* Raised last, so that a batch that finds no memory leaves the count at the triangles really
       held. */
    set->count = total;
    return 0;
}

/* Text in memory as a source. */
typedef struct Source {
    /* Borrowed, not owned: moves forward as the text is read, and is never freed through here. */
    const char* text;
    size_t left;
} Source;

/* Gives at most `capacity` bytes a call, and 0 once nothing is left, which ends the input. */
static ptrdiff_t read_text(void* context, char* buffer, size_t capacity)
{
    Source* source = (Source*)context;
    size_t count = source->left < capacity ? source->left : capacity;
    memcpy(buffer, source->text, count);
    source->text += count;
    source->left -= count;
    return (ptrdiff_t)count;
}

static int ignore(void* context, const char* data, size_t size)
{
    (void)context;
    (void)data;
    return size == 0; /* a sink is never given nothing */
}

/* The program's names and warnings, as the library gives them. */
static const char* names_and_warnings(void)
{
    static const char colour_text[] = "1 2 3 4 5 6 7 8 9 2 0 0\nobject\n";
    char name[64];
    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    char line[MESHCVT_RAW_LINE_MAX];
    meshcvt_options colour = MESHCVT_OPTIONS_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    Source source;
    /* The length returned leaves out the NUL: "v1.2/" is 5 and "scene.raw" 9, so 14. A NULL buffer
       of size 0 asks for the length alone. The point in the folder's name must not be taken for an
       extension. */
    if (meshcvt_raw_name("v1.2/scene.txt", NULL, 0) != 14 ||
        meshcvt_raw_name("v1.2/scene.txt", name, sizeof name) != 14 ||
        strcmp(name, "v1.2/scene.raw") != 0 || meshcvt_raw_name("scene", name, sizeof name) != 9 ||
        strcmp(name, "scene.raw") != 0)
        return "meshcvt_raw_name named an output otherwise than the program";
    if (strcmp(meshcvt_warning_message(MESHCVT_WARNING_COLOUR),
               "WARNING: Input file contains one or more illegal colour values.\n"
               "Input file may not be in the correct format\n\n") != 0 ||
        strcmp(meshcvt_warning_message(MESHCVT_WARNING_NO_TRIANGLES),
               "WARNING: Input file contains no triangles.\n"
               "Input file may not be in the correct format\n\n") != 0)
        return "a warning is worded otherwise than the program words it";
    colour.colour = 1;
    source.text = colour_text;
    /* Leaves out the literal's NUL, which is no part of the input. */
    source.left = sizeof colour_text - 1;
    if (meshcvt_convert_stream(read_text, &source, ignore, NULL, &colour, &report) !=
            MESHCVT_COMPLETED ||
        report.warnings != MESHCVT_WARNING_COLOUR || report.first_colour_warning_line != 1 ||
        report.skipped_lines != 1 || report.first_skipped_line != 2)
        return "the report does not say where the input strays";
    /* 37 characters in the first line and 41 in the second, newlines counted and the NUL not, make
       78. */
    if (meshcvt_strays_text(&report, line, sizeof line) != 78 ||
        strcmp(line, "First colour out of range on line 1.\n"
                     "1 line passed over, the first on line 2.\n") != 0)
        return "where the input strays is worded otherwise than the library words it";
    /* The buffer's text has been compared by now, so it can be written over; NULL would mean the
       line was not written. */
    if (meshcvt_format_raw_line(line, line + sizeof line, nine, 9, 0) == NULL)
        return "nine coordinates were not written";
    return NULL;
}

/* The set written again from doubles: the same bytes. */
static const char* as_doubles(const Set* set, const meshcvt_options* options, const Text* expected)
{
    const char* failed = NULL;
    Text written = {NULL, 0};
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    /* One double more than needed, so that an empty set does not ask for 0 bytes and a NULL always
       means no memory. */
    double* coordinates = (double*)malloc((set->count * 9 + 1) * sizeof(double));
    double* colours = (double*)malloc((set->count * 3 + 1) * sizeof(double));
    size_t i;
    if (coordinates == NULL || colours == NULL)
        return "no memory for the doubles";
    /* Every float has an exact double, so rounding back gives the same float; this is why the
       bytes can be compared with those written from floats. */
    for (i = 0; i < set->count * 9; ++i)
        coordinates[i] = set->coordinates[i];
    for (i = 0; i < set->count * 3; ++i)
        colours[i] = set->colours[i];
    /* Only the double pointers are set; the float ones stay as the initialiser leaves them, since
       a set gives its coordinates in one form or the other. */
    triangles.count = set->count;
    triangles.double_coordinates = coordinates;
    triangles.double_colours = colours;
    triangles.has_colour = set->has_colour;
    if (meshcvt_write_triangles2(&triangles, append, &written, options, NULL) !=
            MESHCVT_COMPLETED ||
        !same(&written, expected))
        failed = "the triangles written as doubles are other bytes";
    free(written.bytes);
    free(coordinates);
    free(colours);
    return failed;
}

/* The size of the file `name`, or -1. */
static long expected_size(const char* name)
{
    long size = -1;
    FILE* file = fopen(name, "rb");
    if (file != NULL && fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (file != NULL)
        fclose(file);
    return size;
}

/* Any call asks for a stop, whatever the progress, so even a small model is cancelled. */
static int cancel_at_once(void* context, uint64_t lines_read, uint64_t bytes_read)
{
    (void)context;
    (void)lines_read;
    (void)bytes_read;
    return 1;
}

/* Returns 1 so that main can report a failure and exit with it in one statement. */
static int fail(const char* what)
{
    fprintf(stderr, "c_interface_check: %s\n", what);
    return 1;
}

/* The steps share state and run in this order: the set read from the model feeds the three ways of
   writing a set, and `options` gathers settings as it goes, colour first, then threads, then the
   cancelling progress function. A step added at the end would be cancelled if it used these
   options. */
int main(int argc, char* argv[])
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    Text expected, found = {NULL, 0}, streamed = {NULL, 0}, again = {NULL, 0}, as_set = {NULL, 0};
    Set set = {NULL, NULL, NULL, 0};
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    char output[4096];
    const char* failed;
    FILE* input;
    int status;
    if (argc != 4)
        return fail("usage: c_interface_check MODEL.txt EXPECTED.raw FOLDER");
    expected = contents(argv[2]);
    options.colour = 1;
    /* The precision bounds the folder: 4000 characters, 12 for "/c_check.raw" and the NUL make
       4013, within the 4096 of `output`. */
    sprintf(output, "%.4000s/c_check.raw", argv[3]);

    if (meshcvt_version_number() != MESHCVT_VERSION_NUMBER ||
        strcmp(meshcvt_version_string(), MESHCVT_VERSION_STRING) != 0)
        return fail("the library loaded is not the header's version");

    /* A file left by an earlier run could otherwise pass for this one's output. The result is
       ignored, as there may be none. */
    remove(output);
    /* Requires at least one line written, so that a model without triangles cannot pass by
       comparing nothing with nothing. */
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

    /* Opened anew for each reading, so that it starts at the first byte; "rb" keeps line endings
       as they are in the file. */
    input = fopen(argv[1], "rb");
    if (input == NULL ||
        meshcvt_read_triangles(read_file, input, write_again, &again, NULL, NULL) !=
            MESHCVT_COMPLETED ||
        !same(&again, &expected))
        return fail("the triangles read and written again are other bytes");
    fclose(input);

    input = fopen(argv[1], "rb");
    if (input == NULL ||
        meshcvt_read_triangles(read_file, input, keep, &set, NULL, NULL) != MESHCVT_COMPLETED)
        return fail("the triangles were not read");
    fclose(input);
    /* Points into the arrays of `set` without copying them, so they must stay allocated until the
       last write of the set. */
    triangles.count = set.count;
    triangles.coordinates = set.coordinates;
    triangles.colours = set.colours;
    triangles.has_colour = set.has_colour;
    /* Stays at 2 for the later calls that take `options`, so they too are held to the same bytes
       on two threads. */
    options.threads = 2;
    /* One RAW line a triangle, so the report's count must equal the set's. */
    if (meshcvt_write_triangles2(&triangles, append, &as_set, &options, &report) !=
            MESHCVT_COMPLETED ||
        !same(&as_set, &expected) || report.raw_lines_written != set.count)
        return fail("the triangles written as a set are other bytes");
    remove(output);
    /* Freed before `found` is assigned again, which would lose the block. */
    free(found.bytes);
    if (meshcvt_write_triangles_file(&triangles, output, &options, &report) != MESHCVT_COMPLETED)
        return fail("meshcvt_write_triangles_file did not complete");
    found = contents(output);
    if (!same(&found, &expected))
        return fail("meshcvt_write_triangles_file wrote other bytes");
    if ((failed = as_doubles(&set, &options, &expected)) != NULL)
        return fail(failed);
    if ((failed = names_and_warnings()) != NULL)
        return fail(failed);

    remove(output);
    free(found.bytes);
    input = fopen(argv[1], "rb");
    if (input == NULL ||
        meshcvt_convert_stream_file(read_file, input, argv[1], output, &options, &report) !=
            MESHCVT_COMPLETED)
        return fail("meshcvt_convert_stream_file did not complete");
    fclose(input);
    found = contents(output);
    /* The size wanted is the model's, not the RAW text's. A size of -1 becomes the largest
       uint64_t, which no real count equals, so a failure to measure fails the check. */
    if (!same(&found, &expected) || report.bytes_read != (uint64_t)expected_size(argv[1]))
        return fail("meshcvt_convert_stream_file wrote other bytes");
    input = fopen(argv[1], "rb");
    /* The third argument names the file the stream comes from, so that it can be compared with the
       output's name; here both are the model. */
    if (input == NULL ||
        meshcvt_convert_stream_file(read_file, input, argv[1], argv[1], &options, NULL) !=
            MESHCVT_SAME_FILE)
        return fail("meshcvt_convert_stream_file took its input's file as its output");
    fclose(input);

    options.progress = cancel_at_once;
    /* Removed first, so that a file found after the cancelled run can only be that run's. */
    remove(output);
    if (meshcvt_convert_file(argv[1], output, &options, NULL) != MESHCVT_CANCELLED)
        return fail("a progress function that returns 1 did not cancel");
    if ((input = fopen(output, "rb")) != NULL)
        return fail("a cancelled conversion left its output");

    /* Counts on the statuses being consecutive with MESHCVT_INVALID_ARGUMENT last; one added after
       it needs this bound moved. The two strings compared are the answers for a status without a
       name or message. */
    for (status = MESHCVT_COMPLETED; status <= MESHCVT_INVALID_ARGUMENT; ++status) {
        if (strcmp(meshcvt_status_name((meshcvt_status)status), "unknown") == 0 ||
            strcmp(meshcvt_status_message((meshcvt_status)status), "Unknown status") == 0)
            return fail("a status has no name or message");
    }
    /* Passes NULL options, so the cancelling progress function is not in play. */
    if (meshcvt_convert_file(NULL, output, NULL, NULL) != MESHCVT_INVALID_ARGUMENT)
        return fail("a NULL name was taken");

    printf("libmeshcvt %s from C: a file, a stream, a stream into a file and triangles (one at "
           "a time, a set to a sink and to a file, a set of doubles) converted to the same bytes; "
           "cancelled; outputs named and warnings worded as the program does; every status "
           "named\n",
           meshcvt_version_string());
    /* Reached only when every check held; a failed one returns at once and leaves its memory to
       the end of the process. */
    free(expected.bytes);
    free(found.bytes);
    free(streamed.bytes);
    free(again.bytes);
    free(as_set.bytes);
    free(set.coordinates);
    free(set.colours);
    free(set.has_colour);
    return 0;
}
