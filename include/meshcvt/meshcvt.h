/* libmeshcvt: converts a modeller's TXT triangle files (one triangle a line:
 * nine numbers, optionally three colour numbers) into RAW triangle files for
 * raytracers, exactly as the meshcvt program does.
 *
 * A C interface, for C99 and C++ alike: plain types, sizes, and functions
 * with a context pointer. No call prints, installs a signal handler, throws,
 * or lets SIGPIPE or SIGXFSZ reach the caller's process (a write that would
 * raise one fails instead). Any number of calls may run at once on
 * different threads. A NULL where a name, a function or a buffer is needed
 * is MESHCVT_INVALID_ARGUMENT, never a crash.
 *
 * Growing without breaking: meshcvt_options and meshcvt_report start with
 * their own `size`. A later 2.x may add fields at their end; the library
 * reads and writes only the fields within the caller's `size`, so a program
 * built against 2.0 keeps working with any 2.x. Set them up with
 * MESHCVT_OPTIONS_INIT and MESHCVT_REPORT_INIT. A `size` that no version
 * of them could have (over 4 KiB: an uninitialised struct, most likely) is
 * MESHCVT_INVALID_ARGUMENT. */
#ifndef MESHCVT_H
#define MESHCVT_H

#include <stddef.h>
#include <stdint.h>

#define MESHCVT_VERSION_MAJOR 2
#define MESHCVT_VERSION_MINOR 1
#define MESHCVT_VERSION_PATCH 0
#define MESHCVT_VERSION_NUMBER \
    (MESHCVT_VERSION_MAJOR * 10000 + MESHCVT_VERSION_MINOR * 100 + MESHCVT_VERSION_PATCH)
#define MESHCVT_VERSION_STRING "2.1.0"

/* Exported from the shared library (the DLL on Windows); nothing to do for
 * a program that uses it. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(MESHCVT_BUILDING_DLL)
#define MESHCVT_API __declspec(dllexport)
#else
#define MESHCVT_API
#endif
#else
#define MESHCVT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library actually loaded: MESHCVT_VERSION_NUMBER and
 * MESHCVT_VERSION_STRING ("MAJOR.MINOR.PATCH") as it was built. */
MESHCVT_API unsigned meshcvt_version_number(void);
MESHCVT_API const char* meshcvt_version_string(void);

/* How a call ended. */
typedef enum meshcvt_status {
    MESHCVT_COMPLETED = 0,
    MESHCVT_INPUT_NOT_OPENED,
    MESHCVT_SAME_FILE,           /* the output is the input: both left as they were */
    MESHCVT_WOULD_OVERWRITE_TXT, /* the output is an existing ".txt" file, left as it was */
    MESHCVT_OUTPUT_NOT_OPENED,
    MESHCVT_READ_FAILED,   /* the whole lines read before the failure were converted */
    MESHCVT_WRITE_FAILED,  /* the output holds whole lines only, cut back where it can be */
    MESHCVT_OUT_OF_MEMORY, /* too little memory for even one thread's blocks */
    MESHCVT_CANCELLED,     /* by the progress function or a function the caller gave */
    MESHCVT_INVALID_ARGUMENT
} meshcvt_status;

/* The status's name in lower case, "would_overwrite_txt"; and its message as
 * the program words it, "Output would overwrite TXT file". Both are static
 * strings; an unknown status gives "unknown" and "Unknown status". */
MESHCVT_API const char* meshcvt_status_name(meshcvt_status status);
MESHCVT_API const char* meshcvt_status_message(meshcvt_status status);

/* Called on the calling thread at least once per block of input (about
 * 48 KiB), with the lines and the bytes read so far. A non-zero return
 * cancels: the call ends with MESHCVT_CANCELLED, its threads joined, its
 * files closed, and an output that meshcvt_convert_file created or emptied
 * removed. When a read fails, the progress function is told once more,
 * with the counts so far, before the call's status is decided: a non-zero
 * answer then makes the call cancelled rather than failed (its output
 * removed), for a caller whose read failed because it was itself
 * cancelled. A call whose reads do not fail is told no more often. */
typedef int (*meshcvt_progress_fn)(void* context, uint64_t lines_read, uint64_t bytes_read);

typedef struct meshcvt_options {
    size_t size;     /* sizeof(meshcvt_options) as the caller was built */
    int colour;      /* non-zero: the colour first on each line that has one */
    /* 1 to 8 (more is 8); or 0: as many as the input pays for, the calling
     * thread alone for a few blocks of it, one for each processor, up to 8,
     * for a large one. The same output on any number. */
    unsigned threads;
    meshcvt_progress_fn progress; /* or NULL */
    void* progress_context;
} meshcvt_options;

#define MESHCVT_OPTIONS_INIT {sizeof(meshcvt_options), 0, 0, NULL, NULL}

typedef struct meshcvt_report {
    size_t size;           /* sizeof(meshcvt_report) as the caller was built */
    meshcvt_status status; /* the call's return value */
    /* errno of the system call that failed (on Windows too: the C
     * runtime's), 0 when none did; a function of the caller's has none. */
    int system_error;
    uint64_t lines_read;
    uint64_t bytes_read;        /* bytes of the input, before text rules */
    uint64_t raw_lines_written; /* whole RAW lines in the output as it is left */
    int colour_warning; /* with `colour`: a colour written lies outside -0.01 to 1.01 */
    /* Since 2.1. The warnings a completed call raised, meshcvt_warning bits
     * (0 for a call that did not complete). */
    unsigned warnings;
    /* Since 2.1. Where the input strays, by line numbers as an editor counts
     * them (1 + the line feeds before), 0 when there is none: the lines
     * that hold more than white space yet make no RAW line or triangle, and
     * the line of the first colour out of range. For a triangle set, its
     * triangles are the lines. */
    uint64_t skipped_lines;
    uint64_t first_skipped_line;
    uint64_t first_colour_warning_line;
} meshcvt_report;

#define MESHCVT_REPORT_INIT {sizeof(meshcvt_report), MESHCVT_COMPLETED, 0, 0, 0, 0, 0, 0, 0, 0, 0}

/* The warnings, as bits of the report's `warnings`: a colour out of range
 * (with `colour`), and an input that made no RAW line or triangle. */
typedef enum meshcvt_warning {
    MESHCVT_WARNING_COLOUR = 1,
    MESHCVT_WARNING_NO_TRIANGLES = 2
} meshcvt_warning;

/* The warning's text exactly as the program prints it, its line ends
 * included; NULL for an unknown value. A static string. */
MESHCVT_API const char* meshcvt_warning_message(meshcvt_warning warning);

/* The name of the RAW file that the program writes for the input name
 * `input_name`: the input's name completed as the program completes it
 * (".txt" added when the file name has no extension), its extension then
 * replaced by ".raw". The extension starts at the first point of the file
 * name (the part after the last '/' or '\\'), not at a point that starts
 * it: "v1.2/scene.txt" gives "v1.2/scene.raw", "a.b.c" gives "a.raw",
 * ".tetra" gives ".tetra.raw". Written into `buffer` with its NUL when
 * `capacity` holds both (else nothing is written); returns the name's
 * length without the NUL, as snprintf does, so a call with capacity 0 asks
 * for the size. 0 for a name that names no file (NULL, empty, ending in '/'
 * or '\\', "." or ".."), with an empty string when there is room. */
MESHCVT_API size_t meshcvt_raw_name(const char* input_name, char* buffer, size_t capacity);

/* Since 2.1. Where the input strays, in words, from the report's
 * first_colour_warning_line, skipped_lines and first_skipped_line: each
 * sentence on a line of its own ending in "\n", "First colour out of range
 * on line N." then "N lines passed over, the first on line M." ("1 line
 * passed over, ..."); empty when it strays nowhere, or for a NULL report or
 * one of 2.0's size, which has no such fields. Written into `buffer` with
 * its NUL when `capacity` holds both (else nothing is written); returns the
 * text's length without the NUL, as meshcvt_raw_name does. */
MESHCVT_API size_t meshcvt_strays_text(const meshcvt_report* report, char* buffer, size_t capacity);

/* Options and reports: a NULL options pointer means the defaults; a NULL
 * report pointer is allowed. A `size` smaller than 2.0's is
 * MESHCVT_INVALID_ARGUMENT. */

/* Converts the TXT file `input_name` into the RAW file `output_name`, the
 * whole run as the program makes it, the names taken as given (no
 * extensions added). Refuses an output that is the input under any name, or
 * an existing file whose name ends in ".txt" in any case (links followed).
 * Text rules: carriage returns are dropped, a Ctrl-Z ends the input, a
 * UTF-8 byte order mark is passed over and a UTF-16 one makes the input
 * UTF-16. */
MESHCVT_API meshcvt_status meshcvt_convert_file(const char* input_name, const char* output_name,
                                                const meshcvt_options* options,
                                                meshcvt_report* report);

/* A source of input: reads up to `capacity` bytes into `buffer` and returns
 * how many, 0 at the end, negative on failure (MESHCVT_READ_FAILED). It is
 * not called again after a failure. A source that fails because the caller
 * was interrupted (Ctrl-C in the code it runs) makes the call
 * MESHCVT_CANCELLED instead, its output removed as for any cancel, when the
 * progress function it is then told once more answers non-zero (see
 * meshcvt_progress_fn). */
typedef ptrdiff_t (*meshcvt_read_fn)(void* context, char* buffer, size_t capacity);

/* A sink of output: takes all `size` bytes and returns 0, or non-zero on
 * failure (MESHCVT_WRITE_FAILED). Always given whole RAW lines, never 0
 * bytes. */
typedef int (*meshcvt_write_fn)(void* context, const char* data, size_t size);

/* The same conversion from any source to any sink: memory, a pipe, a
 * socket, another language's file object. Text rules as for files. The
 * functions are called on the calling thread. */
MESHCVT_API meshcvt_status meshcvt_convert_stream(meshcvt_read_fn read, void* read_context,
                                                  meshcvt_write_fn write, void* write_context,
                                                  const meshcvt_options* options,
                                                  meshcvt_report* report);

/* The text that `read` gives (a compressed file's text, say, decompressed
 * by the caller) converted into the RAW file `output_name`, which is
 * opened, checked, emptied, removed when cancelled and closed exactly as
 * meshcvt_convert_file does with its output. `input_name`, or NULL, names
 * the file the text comes from: it is opened only to know which file it is,
 * never read, so that an output that is that file under any name is
 * refused as MESHCVT_SAME_FILE; one that cannot be opened is
 * MESHCVT_INPUT_NOT_OPENED, as for meshcvt_convert_file. Text rules as for
 * files; `read` is called on the calling thread, and the report's
 * bytes_read counts the bytes it gave. */
MESHCVT_API meshcvt_status meshcvt_convert_stream_file(meshcvt_read_fn read, void* read_context,
                                                       const char* input_name,
                                                       const char* output_name,
                                                       const meshcvt_options* options,
                                                       meshcvt_report* report);

/* Takes `count` triangles: for each, 9 coordinates (three corners of x, y,
 * z) in `coordinates`, 3 colour values (red, green, blue) in `colours` and
 * whether its line had a colour in `has_colour` (its colour 0 when not).
 * The arrays hold only until the function returns. Non-zero cancels. */
typedef int (*meshcvt_triangles_fn)(void* context, const float* coordinates, const float* colours,
                                    const unsigned char* has_colour, size_t count);

/* The triangles of a TXT source in file order, in batches, under exactly
 * the rules of a conversion (a line is a triangle when it would make a RAW
 * line), lines of any length in bounded memory. `options->colour` is not
 * used; the report's raw_lines_written counts the triangles taken. */
MESHCVT_API meshcvt_status meshcvt_read_triangles(meshcvt_read_fn read, void* read_context,
                                                  meshcvt_triangles_fn take, void* take_context,
                                                  const meshcvt_options* options,
                                                  meshcvt_report* report);

/* RAW text for `count` triangles, 9 coordinates each, with `colours` (3 a
 * triangle) or NULL: meshcvt_write_triangles2 for a set of them in which
 * every triangle has its colour when there are colours. */
MESHCVT_API meshcvt_status meshcvt_write_triangles(const float* coordinates, const float* colours,
                                                   size_t count, meshcvt_write_fn write,
                                                   void* write_context,
                                                   const meshcvt_options* options,
                                                   meshcvt_report* report);

/* A set of `count` triangles: 9 coordinates each (three corners of x, y,
 * z) at `coordinates`, and, when `colours` is not NULL, 3 colour values
 * each (red, green, blue) at `colours`. `has_colour`, when not NULL, says
 * for each triangle whether it has its colour (non-zero) or is written as
 * nine values; NULL means every triangle has its colour when there are
 * colours. Set it up with MESHCVT_TRIANGLES_INIT.
 *
 * The coordinates, the colours or both may be doubles instead, at
 * `double_coordinates` and `double_colours` with the float pointer NULL
 * (giving both pointers for the same values is MESHCVT_INVALID_ARGUMENT).
 * Each double is rounded to the nearest float as C's cast `(float)d`
 * rounds it: ties to even, beyond float's range an infinity of its sign, a
 * NaN a NaN; so a set of doubles writes exactly the bytes that the same set
 * cast to floats writes. They are rounded a block of triangles at a time on
 * the call's threads, never copied whole. A `size` that stops before
 * these two fields (a build that lacks them) leaves them NULL. */
typedef struct meshcvt_triangles {
    size_t size; /* sizeof(meshcvt_triangles) as the caller was built */
    size_t count;
    const float* coordinates;
    const float* colours;
    const unsigned char* has_colour;
    const double* double_coordinates; /* when `coordinates` is NULL */
    const double* double_colours;     /* when `colours` is NULL, or NULL */
} meshcvt_triangles;

#define MESHCVT_TRIANGLES_INIT {sizeof(meshcvt_triangles), 0, NULL, NULL, NULL, NULL, NULL}

/* RAW text for the set, in its order, by the rule a conversion writes the
 * TXT lines of their values by: with `options->colour`, the colour first on
 * each line of a triangle that has one, and the report's warnings as a
 * conversion's (its lines the triangles). On `options->threads` threads,
 * the same bytes on any number; the sink is called on the calling thread
 * with whole lines only, and the progress function with the triangles
 * written so far as its `lines_read` (never going back) and 0 bytes. The
 * report's lines_read counts the triangles taken from the set, its
 * bytes_read is 0. */
MESHCVT_API meshcvt_status meshcvt_write_triangles2(const meshcvt_triangles* triangles,
                                                    meshcvt_write_fn write, void* write_context,
                                                    const meshcvt_options* options,
                                                    meshcvt_report* report);

/* The same into the RAW file `output_name`, taken as given, opened, checked
 * and emptied exactly as meshcvt_convert_file opens its output: an existing
 * file whose name, or whose own name links followed, ends in ".txt" in any
 * case is refused and left as it was, and so is a link that leads nowhere.
 * A cancelled output is removed; after a write failure it holds whole lines
 * only. */
MESHCVT_API meshcvt_status meshcvt_write_triangles_file(const meshcvt_triangles* triangles,
                                                        const char* output_name,
                                                        const meshcvt_options* options,
                                                        meshcvt_report* report);

/* The numbers at the start of the one line in [first, last) (a line feed
 * inside ends it, and its carriage returns are dropped, as a conversion
 * drops them), at most twelve, into `values`, which has room for twelve;
 * returns how many: 9 is a triangle, 12 a triangle with colour, any other
 * count is not a triangle (-1: only white space, or a NULL argument). Each
 * number is rounded to the nearest float, ties to even, however many digits
 * it has; '.' is the decimal point whatever the locale. */
MESHCVT_API int meshcvt_scan_txt_line(const char* first, const char* last, float* values);

/* The longest RAW line: twelve values of at most 48 characters, blanks
 * between them, CR LF. */
#define MESHCVT_RAW_LINE_MAX (12 * 49 + 2)

/* Writes one RAW line into [first, last) and returns its end, or NULL when
 * it does not fit or `count` is neither 9 nor 12: the `count` values are
 * the nine coordinates (values[0..8]) and, with 12, the colour
 * (values[9..11]), written first with `colour`; each as printf("%f") writes
 * it (infinities and not-a-numbers as "+INF", "-INF", "+NAN", "-NAN"), one
 * blank between them, and CR LF. No NUL. */
MESHCVT_API char* meshcvt_format_raw_line(char* first, char* last, const float* values, int count,
                                          int colour);

#ifdef __cplusplus
}
#endif

#endif
