# shellcheck shell=bash
# The Windows program started from a Unix shell under Wine: no console text
# in the files of a run, a log gets it, and a model behind a link beyond
# MAX_PATH is refused and left as it was.
echo "-- the Windows program started from a Unix shell"
uses_wine
needs_build windows
wine=$PWD/cmake/wine-run
exe=$PWD/build-windows/meshcvt.exe
# Started from a Unix shell, the program's standard output is a file whose
# identity Wine tells only in part: no console text may land in a file of
# the run, and another file gets it.
redirected=$(mktemp -d)
cp examples/cube.txt "$redirected/scene.txt"
cp examples/cube.txt "$redirected/table.txt"
(
  cd "$redirected" || exit
  "$wine" "$exe" -c scene >scene.raw
  cmp scene.raw "$OLDPWD/examples/expected/cube.raw"
  "$wine" "$exe" -c scene >>scene.txt
  # shellcheck disable=SC2094  # the run's own files as its output, on purpose
  "$wine" "$exe" -c scene table.txt >>table.txt || true
  # shellcheck disable=SC2094
  "$wine" "$exe" missing scene.raw >>scene.raw || true
  cmp scene.raw "$OLDPWD/examples/expected/cube.raw"
  cmp scene.txt "$OLDPWD/examples/cube.txt"
  cmp table.txt "$OLDPWD/examples/cube.txt"
  "$wine" "$exe" -c scene other >log.txt
  [ "$(cat log.txt)" = "$(printf '10\r\r')" ] || { echo "log.txt holds: $(od -c log.txt)"; exit 1; }
  # A model behind a link, its path beyond MAX_PATH, is still found by its
  # own name: Wine tells no final path there.
  long=$(printf '%080d' 0 | tr 0 q)
  deep=$long/$long/$long
  mkdir -p "$deep"
  cp "$OLDPWD/examples/cube.txt" "$deep/model.txt"
  ln -s model.txt "$deep/link.raw"
  if "$wine" "$exe" scene "$deep/link.raw" >/dev/null; then
    echo "a model behind a link beyond MAX_PATH taken as an output"; exit 1
  fi
  cmp "$deep/model.txt" "$OLDPWD/examples/cube.txt"
)
rm -rf "$redirected"
echo "from a Unix shell under Wine: no console text in the files of a run, and a log gets it;"
echo "a model behind a link beyond MAX_PATH refused"
