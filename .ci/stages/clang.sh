# shellcheck shell=bash
# The tests again, the program and its tests built with clang.
echo "== the tests again, built with clang"
cmake --workflow --preset clang
