# shellcheck shell=bash
# The tests under AddressSanitizer and UndefinedBehaviorSanitizer.
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset sanitizers
