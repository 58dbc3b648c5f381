# shellcheck shell=bash
# The conversion and library tests, on 1, 2, 3 and 8 threads, under
# ThreadSanitizer.
echo "== the conversion on 1, 2, 3 and 8 threads under ThreadSanitizer"
cmake --workflow --preset thread-sanitizer
