# shellcheck shell=bash
# The program's installation and manual page, and the library's: the C and
# C++ example programs built against the installed tree with CMake (shared
# and static library) and with pkg-config, the C one as C99 with -pedantic
# -Werror, the C++ one with clang and libc++.
echo "== installation"
needs_build release
prefix=$(mktemp -d)
cmake --install build --prefix "$prefix" >/dev/null
for file in bin/meshcvt share/man/man1/meshcvt.1 share/doc/meshcvt/README.md \
  share/doc/meshcvt/LICENSE share/doc/meshcvt/CHANGELOG.md; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/meshcvt.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page has warnings:"; echo "$warnings"; exit 1; }
for file in include/meshcvt/meshcvt.h include/meshcvt/meshcvt.hpp include/meshcvt/meshcvt_detail.hpp \
  lib/libmeshcvt.a \
  lib/libmeshcvt.so.2 lib/cmake/meshcvt/meshcvtConfig.cmake lib/pkgconfig/meshcvt.pc; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
echo "program, manual page (no warnings), README, LICENSE, CHANGELOG and the library installed"
builds_library_example --prefix "$prefix"
echo "the C and C++ examples build against the installed tree with find_package (shared and static)"
pkg_build=$(mktemp -d)
pkg_config() { PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"; }
# The C example as C99, strictly, with the shared library and with the
# static one (--static: what it needs besides); standard input to standard
# output too.
# shellcheck disable=SC2046
gcc -std=c99 -pedantic -Wall -Wextra -Werror -o "$pkg_build/txt_to_raw" examples/library/txt_to_raw.c \
  $(pkg_config --cflags --libs meshcvt)
# shellcheck disable=SC2046
gcc -std=c99 -pedantic -Wall -Wextra -Werror -static -o "$pkg_build/txt_to_raw_static" \
  examples/library/txt_to_raw.c $(pkg_config --static --cflags --libs meshcvt)
LD_LIBRARY_PATH="$prefix/lib" "$pkg_build/txt_to_raw" examples/cube.txt "$pkg_build/cube.raw" >/dev/null
cmp "$pkg_build/cube.raw" examples/expected/cube.raw
LD_LIBRARY_PATH="$prefix/lib" "$pkg_build/txt_to_raw" - <examples/cube.txt >"$pkg_build/stream.raw" 2>/dev/null
cmp "$pkg_build/stream.raw" examples/expected/cube.raw
"$pkg_build/txt_to_raw_static" examples/cube.txt "$pkg_build/static.raw" >/dev/null
cmp "$pkg_build/static.raw" examples/expected/cube.raw
# Every call of the C interface from C99, against the installed headers:
# files, streams, triangle sets to sinks and files, names and warnings.
# shellcheck disable=SC2046
gcc -std=c99 -pedantic -Wall -Wextra -Werror -o "$pkg_build/c_interface_check" tests/c_interface_check.c \
  $(pkg_config --cflags --libs meshcvt)
LD_LIBRARY_PATH="$prefix/lib" "$pkg_build/c_interface_check" examples/cube.txt examples/expected/cube.raw "$pkg_build"
# The C++ example with clang and its own C++ runtime, libc++, against the
# shared library, which has libstdc++ hidden inside.
# shellcheck disable=SC2046
clang++ -std=c++17 -stdlib=libc++ -o "$pkg_build/txt_to_raw_cpp" examples/library/txt_to_raw.cpp \
  $(pkg_config --cflags --libs meshcvt)
readelf -d "$pkg_build/txt_to_raw_cpp" | grep -q 'NEEDED.*libc++\.so' ||
  { echo "the C++ example is not linked to libc++"; exit 1; }
! readelf -d "$pkg_build/txt_to_raw_cpp" | grep -q 'NEEDED.*libstdc++' ||
  { echo "the C++ example is linked to libstdc++"; exit 1; }
LD_LIBRARY_PATH="$prefix/lib" "$pkg_build/txt_to_raw_cpp" examples/cube.txt "$pkg_build/cpp.raw" >/dev/null
cmp "$pkg_build/cpp.raw" examples/expected/cube.raw
# The same with CMake, as doc/library.md gives it: clang and libc++ link the
# shared library, meshcvt::meshcvt; the static one needs GCC's libstdc++,
# and a libc++ build of it is told so.
libcxx_build=$(mktemp -d)
cmake -S examples/library -B "$libcxx_build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ >/dev/null
cmake --build "$libcxx_build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$libcxx_build/txt_to_raw_cpp" examples/cube.txt "$pkg_build/cmake-cpp.raw" >/dev/null
cmp "$pkg_build/cmake-cpp.raw" examples/expected/cube.raw
told=$(cmake -S examples/library -B "$libcxx_build-static" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DMESHCVT_STATIC=ON 2>&1 || true)
grep -q "txt_to_raw_cpp: meshcvt::meshcvt_static needs GCC's C++ runtime" <<<"$(tr -s '\n ' '  ' <<<"$told")" ||
  { echo "a libc++ build of the static library is not told what it needs:"; echo "$told"; exit 1; }
rm -rf "$libcxx_build" "$libcxx_build-static"
rm -rf "$prefix" "$pkg_build"
echo "with pkg-config: the C example as C99 with -pedantic -Werror (shared, static and streaming),"
echo "the C++ example with clang and libc++, with pkg-config and CMake (the static library's need"
echo "for libstdc++ told); each converts the example to the same bytes; every C call from C99"
