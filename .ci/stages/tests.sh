# shellcheck shell=bash
# The README's test command: the release build, build/, and all its tests.
# The stages after it that need build/meshcvt and the like find them here
# (needs_build release).
echo "== build and test (the README's test command)"
test_command="cmake --workflow --preset release"
[ "$(grep -cxF "    $test_command" README.md)" = 1 ] || { echo "README.md has no test command: $test_command"; exit 1; }
$test_command
made_build release
