# shellcheck shell=bash
# The tests again, with the assertions of the code's contracts checked.
echo "== the tests again, with the assertions on"
cmake --workflow --preset assertions
