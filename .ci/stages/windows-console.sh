# shellcheck shell=bash
# A Unicode name on a Wine console: the Windows program's message shows it
# as it is.
echo "-- the Windows program on a Wine console"
uses_wine
needs_build windows
wine=$PWD/cmake/wine-run  # as CTest runs the tests
# On a terminal Wine gives the program a console window, which it writes in
# UTF-16: a name outside the code page must show as it is, not as "????".
console_test=$(mktemp -d)
exe=$PWD/build-windows/meshcvt.exe
shown=$(cd "$console_test" && LC_ALL=C.UTF-8 script -qec "$wine $exe файл" /dev/null |
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g') || true  # without the terminal's escapes
rm -rf "$console_test"
case "$shown" in
  *"Unable to open input file"*"'файл.txt'"*) echo "a Unicode name shows as it is on the Wine console" ;;
  *) echo "the Wine console shows: $shown"; exit 1 ;;
esac
