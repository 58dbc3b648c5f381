# shellcheck shell=bash
# The static library as a C program links it: its global symbols are its
# own (meshcvt_* and meshcvt::), it installs no signal handler (nor does
# the shared library, which exports meshcvt_* alone), and a C99
# program with functions named as the library's internals might be,
# run_thread and end_by_interrupt, links with it and converts the example
# to the same bytes.
echo "== the static library's symbols, and a C program with names of its own linked to it"
needs_build release
checks_static_library build/libmeshcvt.a
checks_shared_library build/libmeshcvt.so.2
own_names=$(mktemp -d)
cat >"$own_names/own_names.c" <<'EOF'
#include <meshcvt/meshcvt.h>

#include <stdio.h>

/* Names a program may well define for itself. */
void* run_thread(void* p)
{
    return p;
}

void end_by_interrupt(int s)
{
    (void)s;
}

int main(int argc, char* argv[])
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    meshcvt_status status;

    if (argc != 3)
        return 2;
    end_by_interrupt(0);
    if (run_thread(&options) != &options)
        return 1;
    options.colour = 1; /* as meshcvt -c */
    status = meshcvt_convert_file(argv[1], argv[2], &options, NULL);
    if (status != MESHCVT_COMPLETED) {
        fprintf(stderr, "own_names: %s\n", meshcvt_status_message(status));
        return 1;
    }
    printf("libmeshcvt %s\n", meshcvt_version_string());
    return 0;
}
EOF
gcc -std=c99 -pedantic -Wall -Wextra -Werror -I include -o "$own_names/own_names" "$own_names/own_names.c" \
  build/libmeshcvt.a -lstdc++ -lm -lpthread
shown=$("$own_names/own_names" examples/cube.txt "$own_names/cube.raw")
cmp "$own_names/cube.raw" examples/expected/cube.raw
rm -rf "$own_names"
echo "a C99 program defining run_thread and end_by_interrupt links build/libmeshcvt.a ($shown)" \
  "and converts the example to the same bytes"
