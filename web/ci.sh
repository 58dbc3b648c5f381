#!/usr/bin/env bash
# The web stage of continuous integration, on a fresh Debian 12 machine:
# installs what it lacks (emscripten, Chromium, Node and npm, GoogleTest's
# sources), builds the program if build/meshcvt is missing (its bytes are
# what the page and the package must give), then:
# - the page and the npm package with the wasm preset (emscripten);
# - the number reader's and the value writer's unit tests built with SIMD,
#   under Node, on both of that build's paths (baseline and wasm_simd);
# - the npm package's tests (node --test) on the built module: through
#   import (on the build with SIMD, then with MESHCVT_VECTOR_PATH=baseline
#   on the one without) and through require(), and its types with the
#   pinned TypeScript (tsc --strict on good and wrong consumers of both);
# - the page in headless Chromium, driven by playwright-core: the bundled
#   example and the awkward inputs, each with and without the colour option,
#   to the program's bytes, name and warnings; several files at once; large
#   files cancelled; the preview not blank, in the light and dark schemes,
#   kept in web/screenshot.png and web/screenshot-dark.png; the page reloaded
#   from a server that never answers;
# - npm pack: the package installed from its tarball into an empty project,
#   and the package's tests above (import, require, types) run again
#   through that installation;
# - the package's tests (import and require) through that installation
#   again under Debian's Node 18, the oldest Node the package supports, when
#   the node on PATH is newer.
# JOBS=N sets the build's parallel jobs (the preset's own otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."

as_root=""
[ "$(id -u)" = 0 ] || as_root=sudo
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v g++ >/dev/null || missing+=(g++)
[ -x /usr/bin/emcc ] || missing+=(emscripten)
[ -x /usr/bin/chromium ] || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ -x /usr/bin/python3 ] || missing+=(python3)
[ -f /usr/src/googletest/googletest/src/gtest-all.cc ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  $as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
jobs=()
[ -z "${JOBS:-}" ] || jobs=(-j "$JOBS")

echo "== web: the program whose bytes the page must give"
if [ ! -x build/meshcvt ]; then
  cmake --preset program >/dev/null
  cmake --build --preset program "${jobs[@]}" >/dev/null
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/meshcvt -c examples/cube.txt "$scratch/cube.raw" >/dev/null

echo "== web: the page and the npm package, built with emscripten"
(cd web && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset wasm >/dev/null
cmake --build --preset wasm "${jobs[@]}"

echo "== web: the number reader's and writer's unit tests, built with SIMD, under Node"
cmake --build --preset wasm --target unit_tests_wasm_simd "${jobs[@]}" >/dev/null
node --no-experimental-fetch build-wasm/web/unit_tests_wasm_simd.js

# The package's tests, on the module built or, with MESHCVT_PACKAGE_PROJECT,
# as installed in that project.
package_tests() {
  node --test web/test/package.test.js web/test/package.test.cjs web/test/types.test.js
  MESHCVT_VECTOR_PATH=baseline node --test web/test/package.test.js
}

echo "== web: the npm package's tests"
package_tests

echo "== web: the page in headless Chromium"
node --test web/test/page.test.js

echo "== web: npm pack, and the package's tests through its installation"
tarball=$(cd "$scratch" && npm pack --silent "$OLDPWD/build-wasm/npm" | tail -1)
tar -tzf "$scratch/$tarball" | sort
mkdir "$scratch/project"
echo '{"name": "meshcvt-user", "private": true}' >"$scratch/project/package.json"
(cd "$scratch/project" && npm install --no-audit --no-fund --loglevel=error "../$tarball")
MESHCVT_PACKAGE_PROJECT="$scratch/project" package_tests

# Debian's Node 18 is unpacked beside the installed node, not installed over
# it; its libnode reads some built-in modules from /usr/share/nodejs, which
# the three small packages below put there.
echo "== web: the package's tests under Node 18"
node18=node
if [ "$(node -p 'process.versions.node.split(".")[0]')" != 18 ]; then
  version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
  if [ -z "$version" ]; then
    $as_root apt-get update -qq
    version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
  fi
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends \
    node-acorn node-cjs-module-lexer node-undici >/dev/null
  mkdir "$scratch/node18"
  chmod 777 "$scratch/node18"  # apt's download user writes here
  (cd "$scratch/node18" && apt-get download -qq "nodejs=$version" "libnode108=$version" 2>/dev/null &&
   for deb in *.deb; do dpkg -x "$deb" root; done)
  node18="$scratch/node18/root/usr/bin/node"
  libnode=("$scratch"/node18/root/usr/lib/*/libnode.so.108)
  export LD_LIBRARY_PATH="${libnode[0]%/*}"
fi
"$node18" --version
MESHCVT_PACKAGE_PROJECT="$scratch/project" "$node18" --test web/test/package.test.js web/test/package.test.cjs
MESHCVT_PACKAGE_PROJECT="$scratch/project" MESHCVT_VECTOR_PATH=baseline "$node18" --test web/test/package.test.js
unset LD_LIBRARY_PATH
echo "web: the page and the npm package give the program's bytes"
