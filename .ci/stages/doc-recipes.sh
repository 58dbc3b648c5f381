# shellcheck shell=bash
# The manual's recipes for converting many files, one at a time and with GNU
# parallel, as they stand in doc/manual.md, on awkwardly named models and a
# folder named like one.
echo "== the manual's recipes for many files, on awkward names"
needs_build release
manual=doc/manual.md
# The indented lines after the line $1 of the manual, their indent taken off.
manual_recipe() {
  awk -v marker="$1" '
    $0 == marker { found = 1; next }
    found && /^    / { sub(/^    /, ""); print; taken = 1; next }
    found && taken { exit }' "$manual"
}
repo=$PWD
# shellcheck disable=SC2016  # a $ in a name, as it is
models=("a b.txt" "it's.txt" 'say "hi".txt' 'a$b.txt' a.txt 'back\slash.txt' -lead.txt)
for marker in "One at a time, in bash:" \
  "With GNU parallel (Debian's \`parallel\`), in bash, a job on each processor:"; do
  recipe=$(manual_recipe "$marker")
  [ -n "$recipe" ] || { echo "$manual has no recipe after: $marker"; exit 1; }
  batch=$(mktemp -d)
  mkdir -p "$batch/models/folder.txt"  # named like a model: the one that fails
  for model in "${models[@]}"; do cp examples/cube.txt "$batch/models/$model"; done
  (cd "$batch" && PATH="$repo/build:$PATH" bash -c "$recipe") >/dev/null
  for model in "${models[@]}"; do cmp "$batch/models/$model" examples/cube.txt; done
  for model in "${models[@]}"; do cmp "$batch/models/${model%.txt}.raw" examples/expected/cube.raw; done
  [ "$(cat "$batch/failed.list")" = models/folder.txt ] ||
    { echo "failed.list holds:"; cat "$batch/failed.list"; exit 1; }
  grep -qx "Unable to open input file 'models/folder.txt'" "$batch/models/folder.log"
  rm -rf "$batch"
  echo "$marker every model converted, the folder listed as failed"
done
