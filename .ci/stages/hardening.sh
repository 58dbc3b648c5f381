# shellcheck shell=bash
# The hardening of the release build's program: position-independent, full
# RELRO, the stack protector and the fortified calls.
echo "== hardening of build/meshcvt"
needs_build release
readelf -h build/meshcvt | grep -q 'DYN (Position-Independent Executable' || { echo "not PIE"; exit 1; }
readelf -l build/meshcvt | grep -q GNU_RELRO || { echo "no RELRO"; exit 1; }
readelf -d build/meshcvt | grep -q BIND_NOW || { echo "no BIND_NOW: RELRO is partial"; exit 1; }
nm -D build/meshcvt | grep -q __stack_chk_fail || { echo "no stack protector"; exit 1; }
nm -D build/meshcvt | grep -q '_chk@' || { echo "no fortified calls"; exit 1; }
echo "PIE, full RELRO, stack protector, fortified calls: present"
