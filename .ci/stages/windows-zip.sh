# shellcheck shell=bash
# The Windows ZIP package: its meshcvt.exe converting the example under
# Wine, its files, its DLL exporting the C interface alone and loading no
# runtime DLL, and the example programs built against its DLL and its
# static library, by hand and with CMake, converting the example too.
echo "-- the Windows ZIP package"
uses_wine
needs_build windows
(cd build-windows && cpack >/dev/null)
zip=build-windows/meshcvt-${version:?}-windows-x86_64.zip
unpacked=$(mktemp -d)
unzip -q "$zip" -d "$unpacked"
ls "$unpacked"/meshcvt-*/
zip_root=$unpacked/meshcvt-${version}-windows-x86_64
converts_example "$zip_root/meshcvt.exe" "$PWD/cmake/wine-run"
for file in meshcvt.dll lib/libmeshcvt.dll.a lib/libmeshcvt.a include/meshcvt/meshcvt.h \
  include/meshcvt/meshcvt.hpp include/meshcvt/meshcvt_detail.hpp lib/cmake/meshcvt/meshcvtConfig.cmake; do
  [ -e "$zip_root/$file" ] || { echo "not in the ZIP: $file"; exit 1; }
done
# The DLL exports the C interface alone, and has its C++ and GCC runtimes
# linked in: it loads nothing but the system's DLLs.
dll_dump=$(x86_64-w64-mingw32-objdump -p "$zip_root/meshcvt.dll")
dll_exports=$(echo "$dll_dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/^[[:space:]]+\[ *[0-9]+\] / {print $NF}')
echo "$dll_exports" | grep -qx meshcvt_convert_file || { echo "meshcvt.dll lacks its interface"; exit 1; }
if echo "$dll_exports" | grep -v '^meshcvt_'; then echo "meshcvt.dll exports more than its interface"; exit 1; fi
if echo "$dll_dump" | grep 'DLL Name' | grep -i -e stdc++ -e libgcc -e winpthread; then
  echo "meshcvt.dll needs a runtime DLL"; exit 1
fi
# The C example by hand, as C99: against the DLL (its import library, the
# DLL beside the program) and against the static library.
mkdir "$unpacked/dll" "$unpacked/static"
x86_64-w64-mingw32-gcc-posix -std=c99 -pedantic -Wall -Wextra -Werror -I"$zip_root/include" \
  -o "$unpacked/dll/txt_to_raw.exe" examples/library/txt_to_raw.c -L"$zip_root/lib" -lmeshcvt
cp "$zip_root/meshcvt.dll" "$unpacked/dll/"
x86_64-w64-mingw32-gcc-posix -std=c99 -pedantic -Wall -Wextra -Werror -static -I"$zip_root/include" \
  -o "$unpacked/static/txt_to_raw.exe" examples/library/txt_to_raw.c "$zip_root/lib/libmeshcvt.a" -lstdc++
x86_64-w64-mingw32-objdump -p "$unpacked/dll/txt_to_raw.exe" | grep 'DLL Name: meshcvt.dll' >/dev/null ||
  { echo "the C example does not load meshcvt.dll"; exit 1; }
for linked in dll static; do
  cmake/wine-run "$unpacked/$linked/txt_to_raw.exe" examples/cube.txt "$unpacked/$linked.raw" >/dev/null
  cmp "$unpacked/$linked.raw" examples/expected/cube.raw
done
cmake/wine-run "$unpacked/static/txt_to_raw.exe" - <examples/cube.txt >"$unpacked/stream.raw" 2>/dev/null
cmp "$unpacked/stream.raw" examples/expected/cube.raw
builds_library_example --prefix "$zip_root" --toolchain cmake/mingw-w64-x86_64.cmake \
  --runner "$PWD/cmake/wine-run"
rm -rf "$unpacked"
echo "$zip: its meshcvt.exe converts the example to the same bytes under Wine, and so do the"
echo "C example built by hand against its DLL and its static library, and both examples built"
echo "with CMake; the DLL exports only meshcvt_* and needs no runtime DLL"
