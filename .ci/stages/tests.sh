# shellcheck shell=bash
# The README's test command: the release build, build/, and all its tests.
# The stages after it that need build/meshcvt and the like find them here
# (needs_build release).
echo "== build and test (the README's test command)"
cmake --workflow --preset release
made_build release
