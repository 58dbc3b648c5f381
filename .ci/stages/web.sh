# shellcheck shell=bash
# The page and the npm package (web/ci.sh): built with emscripten, the
# number reader's and writer's unit tests on its SIMD build and the
# package's tests (import, require, types) under Node, the page in headless
# Chromium converting the project's inputs to the program's bytes, and npm
# pack. web/ci.sh builds
# the program itself when build/meshcvt is missing.
echo "== the page and the npm package"
bash web/ci.sh
