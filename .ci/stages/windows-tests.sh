# shellcheck shell=bash
# The Windows build, cross-built with mingw-w64, with all its tests under
# Wine.
echo "== the Windows build, all its tests under Wine"
uses_wine
cmake --workflow --preset windows
made_build windows
