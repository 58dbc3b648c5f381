# shellcheck shell=bash
# The shared library's ABI against its baseline, abi/, from a build of its
# own with debugging information; and against 2.0.0's, which it must only
# add to.
echo "== the shared library's ABI against its baseline, abi/libmeshcvt.so.2.abi, and 2.0.0's"
# A baseline is the ABI of a release as libabigail reads it from a release
# build with debugging information, on x86-64: the exported functions and
# the types they take, without source locations or paths. Against the
# current one (2.1.0), a function added passes; one removed or changed, or
# a type changed, fails. A field added at the end of meshcvt_options or
# meshcvt_report, as their size fields allow, shows as a change: once it
# is checked to be only that, the baseline is made anew from the new
# release with:
#   cmake -S . -B build-abi -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DMESHCVT_TESTS=OFF
#   cmake --build build-abi --target meshcvt_shared
#   abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed \
#     --exported-interfaces-only --out-file abi/libmeshcvt.so.2.abi build-abi/libmeshcvt.so.2
# Against 2.0.0 (abi/libmeshcvt.so.2.0.0.abi), what a program built against
# 2.0 relies on: nothing removed, and no change but functions added and
# fields inserted after 2.0's (abidiff's "ABI change" bit alone).
cmake -S . -B build-abi -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DMESHCVT_TESTS=OFF >/dev/null
cmake --build build-abi --target meshcvt_shared >/dev/null
abi_status=0
abidiff --no-added-syms --exported-interfaces-only abi/libmeshcvt.so.2.abi build-abi/libmeshcvt.so.2 ||
  abi_status=$?
[ "$abi_status" = 0 ] || { echo "the ABI differs from the baseline (abidiff status $abi_status)"; exit 1; }
echo "the same ABI as the baseline, or more functions"
first=$(mktemp)
abi_status=0
abidiff --exported-interfaces-only abi/libmeshcvt.so.2.0.0.abi build-abi/libmeshcvt.so.2 >"$first" ||
  abi_status=$?
# Bit 4 is a change, 8 an incompatible one, 1 and 2 abidiff's own errors.
if [ $((abi_status & ~4)) != 0 ] || ! grep -q '^Functions changes summary: 0 Removed' "$first" ||
  grep -Eq 'deletion|removed|offset changed|changed offset|type name changed' "$first"; then
  cat "$first"; echo "the ABI takes from 2.0.0's (abidiff status $abi_status)"; exit 1
fi
grep -E '^Functions changes summary|data member insertion' "$first"
rm -f "$first"
echo "against 2.0.0: functions added and fields inserted after 2.0's, nothing removed or changed"
