# shellcheck shell=bash
# The shared library loaded, used and unloaded 20 times under valgrind: no
# byte is lost (the C++ runtime linked into it frees its memory as it is
# unloaded), and each conversion writes the example's bytes.
echo "== the shared library loaded and unloaded again and again, under valgrind"
needs_build release
reload=$(mktemp -d)
gcc -std=c99 -pedantic -Wall -Wextra -Werror -I include -o "$reload/reload_check" tests/reload_check.c -ldl
valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  "$reload/reload_check" build/libmeshcvt.so.2 examples/cube.txt "$reload/cube.raw" 20 \
  2>"$reload/valgrind.log" || { cat "$reload/valgrind.log"; exit 1; }
grep -q "in use at exit: 0 bytes in 0 blocks" "$reload/valgrind.log" ||
  { cat "$reload/valgrind.log"; exit 1; }
cmp "$reload/cube.raw" examples/expected/cube.raw
rm -rf "$reload"
echo "20 loads, 20 conversions to the example's bytes, nothing lost or left in use"
