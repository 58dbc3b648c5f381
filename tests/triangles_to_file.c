/* A C99 program that holds a model's triangles as values and writes them to
 * a named RAW file, as the end-to-end tests run it beside the program (with
 * the open hook preloaded, for one): reads INPUT.txt as triangles, then
 * writes them with meshcvt_write_triangles_file to OUTPUT.raw, the colour
 * first with -c, and prints the status's name.
 *
 * Usage: triangles_to_file INPUT.txt OUTPUT.raw [-c]
 * Exits 0 when the write completed, 1 when it did not, 2 when the input
 * could not be read. */
#include <meshcvt/meshcvt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Set {
    float* coordinates;
    float* colours;
    unsigned char* has_colour;
    size_t count;
} Set;

static int keep(void* context, const float* coordinates, const float* colours,
                const unsigned char* has_colour, size_t count)
{
    Set* set = (Set*)context;
    size_t total = set->count + count;
    float* grown_coordinates = (float*)realloc(set->coordinates, total * 9 * sizeof(float));
    float* grown_colours;
    unsigned char* grown_has_colour;
    if (grown_coordinates == NULL)
        return 1;
    set->coordinates = grown_coordinates;
    grown_colours = (float*)realloc(set->colours, total * 3 * sizeof(float));
    if (grown_colours == NULL)
        return 1;
    set->colours = grown_colours;
    grown_has_colour = (unsigned char*)realloc(set->has_colour, total);
    if (grown_has_colour == NULL)
        return 1;
    set->has_colour = grown_has_colour;
    memcpy(set->coordinates + set->count * 9, coordinates, count * 9 * sizeof(float));
    memcpy(set->colours + set->count * 3, colours, count * 3 * sizeof(float));
    memcpy(set->has_colour + set->count, has_colour, count);
    set->count = total;
    return 0;
}

static ptrdiff_t read_file(void* context, char* buffer, size_t capacity)
{
    FILE* file = (FILE*)context;
    size_t count = fread(buffer, 1, capacity, file);
    return ferror(file) ? -1 : (ptrdiff_t)count;
}

int main(int argc, char* argv[])
{
    Set set = {NULL, NULL, NULL, 0};
    meshcvt_triangles triangles = MESHCVT_TRIANGLES_INIT;
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_status status;
    FILE* input;
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: triangles_to_file INPUT.txt OUTPUT.raw [-c]\n");
        return 2;
    }
    options.colour = argc == 4 && strcmp(argv[3], "-c") == 0;
    input = fopen(argv[1], "rb");
    if (input == NULL || meshcvt_read_triangles(read_file, input, keep, &set, NULL, NULL) !=
                             MESHCVT_COMPLETED) {
        fprintf(stderr, "triangles_to_file: %s not read\n", argv[1]);
        return 2;
    }
    fclose(input);
    triangles.count = set.count;
    triangles.coordinates = set.coordinates;
    triangles.colours = set.colours;
    triangles.has_colour = set.has_colour;
    status = meshcvt_write_triangles_file(&triangles, argv[2], &options, NULL);
    printf("%s\n", meshcvt_status_name(status));
    free(set.coordinates);
    free(set.colours);
    free(set.has_colour);
    return status == MESHCVT_COMPLETED ? 0 : 1;
}
