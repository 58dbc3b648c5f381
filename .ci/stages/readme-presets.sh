# shellcheck shell=bash
# Every preset the README's table lists has a workflow of the same name.
echo "== the README's presets, each with a workflow"
workflows=$(cmake --workflow --list-presets)
# shellcheck disable=SC2016  # backquotes in a sed script
presets=$(sed -n '/^| preset | what |/,/^$/s/^| `\([a-z0-9-]*\)` |.*/\1/p' README.md)
[ -n "$presets" ] || { echo "README.md has no table of presets"; exit 1; }
for preset in $presets; do
  echo "$workflows" | grep -qx "  \"$preset\"" || { echo "preset $preset has no workflow"; exit 1; }
done
echo "every preset the README lists runs with cmake --workflow --preset NAME"
