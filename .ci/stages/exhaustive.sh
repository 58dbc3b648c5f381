# shellcheck shell=bash
# The number reader and the value writer on a slice of all floats, from an
# offset that varies from run to run, on their usual and their portable code
# paths.
echo "== the number reader and the value writer on every 251st float, from a varying offset"
needs_build release
for check in writer reader midpoints; do
  build/tests/exhaustive_check "$check" --stride 251 --offset "${offset:?}"
done
echo "-- and on their portable code paths, every 1021st float"
for check in writer reader midpoints; do
  build/tests/exhaustive_check_portable "$check" --stride 1021 --offset "$offset" | tail -1
done
