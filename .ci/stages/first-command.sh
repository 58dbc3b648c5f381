# shellcheck shell=bash
# The README's first command, on a fresh clone of the checkout with
# GoogleTest hidden: it builds the program alone, without looking for the
# tests' library, and the program converts the example to the same bytes.
# Then the obvious first conversion, beside the example, with and without
# -c: it leaves the clone as git cloned it (the bytes the example must have
# are in examples/expected/, which no conversion of it writes).
echo "== the README's first command, on a fresh clone with GoogleTest hidden"
quick=$(sed -n 's/^    \(cmake --preset program && .*\)$/\1/p' README.md)
[ -n "$quick" ] || { echo "README.md has no first command"; exit 1; }
fresh=$(mktemp -d)
empty=$(mktemp -d)
git clone -q . "$fresh"
${as_root-} unshare --mount sh -ec "
  for hidden in /usr/include/gtest /usr/src/googletest /usr/lib/x86_64-linux-gnu/cmake/GTest; do
    if [ -e \$hidden ]; then mount --bind $empty \$hidden; fi
  done
  [ ! -e /usr/include/gtest/gtest.h ]
  cd $fresh && $quick" >/dev/null
cmp "$fresh/build/cube.raw" examples/expected/cube.raw
! grep -q GTest "$fresh/build/CMakeCache.txt" || { echo "the first command looked for GoogleTest"; exit 1; }
[ ! -e "$fresh/build/tests" ] || { echo "the first command built the tests"; exit 1; }
(cd "$fresh" && build/meshcvt examples/cube.txt >/dev/null && build/meshcvt -c examples/cube.txt >/dev/null)
cmp "$fresh/examples/cube.raw" examples/expected/cube.raw
changed=$(git -C "$fresh" status --porcelain)
[ -z "$changed" ] || { echo "meshcvt examples/cube.txt changed the clone:"; echo "$changed"; exit 1; }
rm -rf "$fresh" "$empty"
echo "built without GoogleTest; the example converts to the same bytes, beside itself too, git status clean"
