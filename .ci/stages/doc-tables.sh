# shellcheck shell=bash
# CONTRIBUTING.md's tables, as they stand: every preset its table lists has a
# workflow of the same name, and its table of stages is .ci/run's list, the
# same names in the same order with the same words.
echo "== CONTRIBUTING.md's tables: the presets, each with a workflow, and the stages"
workflows=$(cmake --workflow --list-presets)
# shellcheck disable=SC2016  # backquotes in a sed script
presets=$(sed -n '/^| preset | what |/,/^$/s/^| `\([a-z0-9-]*\)` |.*/\1/p' CONTRIBUTING.md)
[ -n "$presets" ] || { echo "CONTRIBUTING.md has no table of presets"; exit 1; }
for preset in $presets; do
  echo "$workflows" | grep -qx "  \"$preset\"" || { echo "preset $preset has no workflow"; exit 1; }
done
echo "every preset CONTRIBUTING.md lists runs with cmake --workflow --preset NAME"
# $stages is .ci/run's list, which this stage runs within: a line a stage,
# its name, blanks, then what it checks.
# shellcheck disable=SC2016,SC2154
listed=$(sed -n '/^| stage | what it checks |/,/^$/s/^| `\([a-z0-9-]*\)` | \(.*\) |$/\1 \2/p' CONTRIBUTING.md)
[ -n "$listed" ] || { echo "CONTRIBUTING.md has no table of stages"; exit 1; }
# shellcheck disable=SC2154
diff <(sed -E 's/^([a-z0-9-]+) +/\1 /' <<<"$stages") <(echo "$listed") ||
  { echo "CONTRIBUTING.md's table of stages is not .ci/run's list (< .ci/run, > CONTRIBUTING.md)"; exit 1; }
echo "CONTRIBUTING.md's table of stages is .ci/run's list"
