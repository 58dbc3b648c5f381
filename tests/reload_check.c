/* The shared library loaded, used and unloaded again and again, as a plug-in
 * host or an interpreter may: run under valgrind, nothing is lost.
 *
 * Usage: reload_check LIBRARY MODEL.txt OUTPUT.raw [TIMES]
 * Each time converts MODEL.txt into OUTPUT.raw with the colour (as
 * `meshcvt -c`) on two threads. Exits 0 when every load and conversion
 * worked. */
#include <meshcvt/meshcvt.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef meshcvt_status (*convert_file_fn)(const char*, const char*, const meshcvt_options*,
                                          meshcvt_report*);

int main(int argc, char* argv[])
{
    int times, i;
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: reload_check LIBRARY MODEL.txt OUTPUT.raw [TIMES]\n");
        return 2;
    }
    times = argc == 5 ? atoi(argv[4]) : 20;
    for (i = 0; i < times; ++i) {
        meshcvt_options options = MESHCVT_OPTIONS_INIT;
        convert_file_fn convert_file;
        void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (library == NULL) {
            fprintf(stderr, "reload_check: %s\n", dlerror());
            return 1;
        }
        *(void**)&convert_file = dlsym(library, "meshcvt_convert_file");
        options.colour = 1;
        options.threads = 2;
        if (convert_file == NULL ||
            convert_file(argv[2], argv[3], &options, NULL) != MESHCVT_COMPLETED) {
            fprintf(stderr, "reload_check: load %d did not convert\n", i + 1);
            return 1;
        }
        dlclose(library);
    }
    printf("loaded, used and unloaded %d times\n", times);
    return 0;
}
