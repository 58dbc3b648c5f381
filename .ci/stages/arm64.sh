# shellcheck shell=bash
# Linux on arm64: cross-built, every test and a slice of the exhaustive
# checks under qemu-user, and its packages checked as the packages stage
# checks the x86-64 ones.
echo "== Linux on arm64: cross-built, every test under qemu-user"
cmake --workflow --preset arm64
echo "-- the exhaustive checks under emulation: the binade [1, 2) whole, a stride through the rest"
arm64=cmake/qemu-aarch64-run
for check in writer reader; do
  $arm64 build-arm64/tests/exhaustive_check "$check" --from 0x3f800000 --to 0x3fffffff | tail -1
done
for check in writer reader midpoints; do
  $arm64 build-arm64/tests/exhaustive_check "$check" --stride 65521 --offset "${offset:?}" | tail -1
done
echo "-- the arm64 Debian packages and RPMs"
(cd build-arm64 && cpack -G "DEB;RPM" >/dev/null)
checks_packages --folder build-arm64 --deb-arch arm64 --rpm-arch aarch64 --tools aarch64-linux-gnu- \
  --runner "$PWD/$arm64"
checks_library_packages --folder build-arm64 --deb-arch arm64 --rpm-arch aarch64 \
  --multiarch aarch64-linux-gnu --tools aarch64-linux-gnu- --toolchain cmake/aarch64-linux-gnu.cmake \
  --runner qemu
