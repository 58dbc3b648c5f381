# shellcheck shell=bash
# The Debian packages and the RPMs for x86-64, made from the release build:
# linted; what the program's and the shared library's need (glibc 2.34, no
# C++ runtime); unpacked and converting the example to the same bytes; the
# library exporting only meshcvt_*, in Debian's multiarch folder and in
# RPM's lib64, and the examples built against the unpacked -dev and -devel
# packages.
echo "== Debian packages and RPMs"
needs_build release
(cd build && cpack -G "DEB;RPM" >/dev/null)
checks_packages --folder build --deb-arch amd64 --rpm-arch x86_64
checks_library_packages --folder build --deb-arch amd64 --rpm-arch x86_64 --multiarch x86_64-linux-gnu
