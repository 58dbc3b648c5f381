# shellcheck shell=bash
# The shared library's ABI against its 2.0.0 baseline, abi/, from a build
# of its own with debugging information.
echo "== the shared library's ABI against its baseline, abi/libmeshcvt.so.2.abi"
# The baseline is the ABI of 2.0.0 as libabigail reads it from a release
# build with debugging information, on x86-64: the exported functions and
# the types they take, without source locations or paths. A function added
# passes; one removed or changed, or a type changed, fails. A field added at
# the end of meshcvt_options or meshcvt_report, as their size fields allow,
# shows as a change too: once it is checked to be only that, the baseline is
# made anew from the new release with:
#   cmake -S . -B build-abi -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DMESHCVT_TESTS=OFF
#   cmake --build build-abi --target meshcvt_shared
#   abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed \
#     --exported-interfaces-only --out-file abi/libmeshcvt.so.2.abi build-abi/libmeshcvt.so.2
cmake -S . -B build-abi -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DMESHCVT_TESTS=OFF >/dev/null
cmake --build build-abi --target meshcvt_shared >/dev/null
abi_status=0
abidiff --no-added-syms --exported-interfaces-only abi/libmeshcvt.so.2.abi build-abi/libmeshcvt.so.2 ||
  abi_status=$?
[ "$abi_status" = 0 ] || { echo "the ABI differs from the baseline (abidiff status $abi_status)"; exit 1; }
echo "the same ABI as the baseline, or more functions"
