# shellcheck shell=bash
# What the stages of .ci/run share: the tools installed, the project's
# version, the offset of the exhaustive checks, and the helpers that build
# what a stage needs and check the programs, libraries and packages.
# Sourced by .ci/run, from the checkout's top folder.

# Installs, with apt-get, what the stages need and this machine lacks.
installs_what_is_missing() {
  local missing=() module
  command -v cmake >/dev/null || missing+=(cmake)
  command -v make >/dev/null || missing+=(make)
  command -v g++ >/dev/null || missing+=(g++)
  [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v clang++ >/dev/null || missing+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    missing+=(libclang-rt-dev)
  command -v man >/dev/null || missing+=(man-db)
  command -v groff >/dev/null || missing+=(groff-base)
  command -v lintian >/dev/null || missing+=(lintian)
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v rpmbuild >/dev/null || missing+=(rpm)
  command -v rpmlint >/dev/null || missing+=(rpmlint)
  command -v rpm2cpio >/dev/null || missing+=(rpm2cpio)
  command -v abidiff >/dev/null || missing+=(abigail-tools)
  ls /usr/lib/llvm-*/lib/libc++.so >/dev/null 2>&1 || missing+=(libc++-dev)
  ls /usr/lib/llvm-*/lib/libc++abi.so >/dev/null 2>&1 || missing+=(libc++abi-dev)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  command -v valgrind >/dev/null || missing+=(valgrind)
  command -v cpio >/dev/null || missing+=(cpio)
  command -v unzip >/dev/null || missing+=(unzip)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
  command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  command -v script >/dev/null || missing+=(bsdutils)
  command -v parallel >/dev/null || missing+=(parallel)
  # The Python module's build and tests, with Debian's Python (by its full
  # path: another python3 may come first on PATH) and Debian's packages.
  [ -x /usr/bin/python3 ] || missing+=(python3)
  [ -e /usr/include/python3.11/Python.h ] || missing+=(python3-dev)
  [ -e /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(pybind11-dev)
  for module in ensurepip:python3-venv setuptools:python3-setuptools wheel:python3-wheel \
    numpy:python3-numpy pytest:python3-pytest distributed:python3-distributed mypy:python3-mypy; do
    /usr/bin/python3 -c "import ${module%%:*}" 2>/dev/null || missing+=("${module#*:}")
  done
  [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
  command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
  # The arm64 C and C++ libraries as Debian's multiarch installs them, for
  # dpkg-shlibdeps.
  dpkg --print-foreign-architectures | grep -qx arm64 || ${as_root-} dpkg --add-architecture arm64
  dpkg -s libc6:arm64 >/dev/null 2>&1 || missing+=(libc6:arm64)
  dpkg -s libgcc-s1:arm64 >/dev/null 2>&1 || missing+=(libgcc-s1:arm64)
  dpkg -s libstdc++6:arm64 >/dev/null 2>&1 || missing+=(libstdc++6:arm64)  # the shared library's
  [ ${#missing[@]} -gt 0 ] || return 0
  ${as_root-} apt-get update -qq
  DEBIAN_FRONTEND=noninteractive ${as_root-} apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

version=$(sed -n 's/^project(meshcvt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Where the exhaustive checks' strides start, on x86-64 and on arm64 alike:
# another slice of the floats on each run.
# shellcheck disable=SC2034  # used by the stages
offset=$(($(date +%s) % 251))
# The newest glibc the program and the shared library may need, so that
# RHEL 9, Ubuntu 22.04 and Debian 12 take the packages.
glibc_ceiling=2.34

# Sets the calling function's variables from its --name VALUE arguments,
# --deb-arch VALUE setting deb_arch: $1 names the options it needs, $2 those
# it may take; the caller makes them all local first.
takes_options() {
  local _needed=$1 _optional=$2 _name
  shift 2
  while [ $# -gt 0 ]; do
    _name=${1#--}
    _name=${_name//-/_}
    if [[ $1 != --* || " $_needed $_optional " != *" $_name "* ]]; then
      echo "${FUNCNAME[1]}: unknown option $1" >&2; exit 2
    fi
    [ $# -ge 2 ] || { echo "${FUNCNAME[1]}: $1 needs a value" >&2; exit 2; }
    printf -v "$_name" '%s' "$2"
    shift 2
  done
  for _name in $_needed; do
    [ -n "${!_name}" ] || { echo "${FUNCNAME[1]}: --${_name//_/-} is needed" >&2; exit 2; }
  done
}

# Makes sure of the build of the preset $1, release (build/) or windows
# (build-windows/): made in this run by the stage that builds and tests it,
# or else configured and built here (up to date with the checkout, not left
# as an earlier run built it), once for the run. made_build records it.
needs_build() {
  [ ! -e "${ci_scratch:?}/$1-built" ] || return 0
  echo "-- the $1 build, up to date"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  made_build "$1"
}

made_build() { touch "${ci_scratch:?}/$1-built"; }

# The environment the Windows program and its tests run in under Wine, a
# prefix of their own in build-windows.
uses_wine() {
  export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
}

# The Python module built as a wheel and installed in a fresh virtual
# environment, $ci_scratch/python/venv, once for the whole run: the python
# stage makes it, the benchmarks stage uses it.
needs_python_wheel() {
  local folder=${ci_scratch:?}/python
  if compgen -G "$folder/venv/lib/python3*/site-packages/meshcvt/_meshcvt*.so" >/dev/null; then
    return 0
  fi
  /usr/bin/python3 -m venv --system-site-packages "$folder/venv"
  "$folder/venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$folder/wheels" ./python
  "$folder/venv/bin/pip" install -q --no-index --no-deps "$folder"/wheels/meshcvt-*.whl
}

# Converts the example with the program $1, run by $2 (or directly) in a
# folder of its own, and compares the RAW file with the bundled one.
converts_example() {
  local folder
  folder=$(mktemp -d)
  cp examples/cube.txt "$folder/"
  (cd "$folder" && ${2:-} "$1" -c cube >/dev/null)
  cmp "$folder/cube.raw" examples/expected/cube.raw
  rm -rf "$folder"
}

# Fails unless the glibc version $2 is $1 or older; $3 names what needs it.
glibc_at_most() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | tail -1)" = "$1" ] ||
    { echo "$3 needs glibc $2, newer than $1"; exit 1; }
}

# Lints the Debian package $1: lintian's report shown, an error in it fails.
lintian_clean() {
  lintian "$1" 2>&1 | grep -v 'running with root privileges' || true
  lintian "$1" >/dev/null 2>&1 || { echo "lintian reports errors"; exit 1; }
}

# Lints the RPMs named, all at once (a -devel package's link finds its
# library among them).
rpmlint_clean() {
  rpmlint -c packaging/rpmlint.toml "$@"
}

# Unpacks the Debian packages and RPMs named after the folder $1 into it.
unpacks_into() {
  local folder=$1 package
  shift
  mkdir -p "$folder"
  for package; do
    [[ $package = /* ]] || package=$PWD/$package
    case $package in
      *.deb) dpkg-deb -x "$package" "$folder" ;;
      *.rpm) (cd "$folder" && rpm2cpio "$package" | cpio -idm --quiet) ;;
      *) echo "unpacks_into: neither a Debian package nor an RPM: $package" >&2; exit 2 ;;
    esac
  done
}

# Checks the program's Debian package and RPM in the folder --folder, for
# the architecture --deb-arch (Debian's name) and --rpm-arch (RPM's): lints
# them, checks what they declare and what their program needs (read with
# the --tools prefix's objdump): glibc $glibc_ceiling at the most and no C++
# runtime. Then unpacks both and converts the example with each program, run
# by --runner (or directly).
checks_packages() {
  local folder="" deb_arch="" rpm_arch="" tools="" runner=""
  takes_options "folder deb_arch rpm_arch" "tools runner" "$@"
  local deb=$folder/meshcvt_${version}_$deb_arch.deb rpm=$folder/meshcvt-${version}-1.$rpm_arch.rpm
  local unpacked needs newest declared
  dpkg-deb --info "$deb" | sed -n '/Version/p;/Architecture/p;/Depends/p'
  lintian_clean "$deb"
  rpmlint_clean "$rpm"
  if dpkg-deb --field "$deb" Depends | grep -q libstdc++ || rpm -qpR "$rpm" | grep -q -e libstdc++ -e GLIBCXX; then
    echo "a package declares the C++ runtime"; exit 1
  fi
  declared=$( (dpkg-deb --field "$deb" Depends | grep -o 'libc6 (>= [0-9.]*)' | grep -o '[0-9.]*)' | tr -d ')'
    rpm -qpR "$rpm" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//') | sort -V | tail -1)
  unpacked=$(mktemp -d)
  unpacks_into "$unpacked/deb" "$deb"
  unpacks_into "$unpacked/rpm" "$rpm"
  needs=$("${tools}objdump" -T "$unpacked/deb/usr/bin/meshcvt" | grep -oE '(GLIBC|GLIBCXX)_[0-9.]+' | sort -uV)
  newest=$(echo "$needs" | sed -n 's/^GLIBC_//p' | sort -V | tail -1)
  if echo "$needs" | grep -q GLIBCXX; then echo "the program needs the C++ runtime"; exit 1; fi
  glibc_at_most "$glibc_ceiling" "$declared" "$deb or $rpm"
  glibc_at_most "$glibc_ceiling" "$newest" "the program of $deb"
  echo "declared: glibc $declared at the most; the program needs glibc $newest, no C++ runtime"
  # The same files in both, the licence as Debian's copyright file in one.
  diff <(cd "$unpacked/deb" && find . -type f | grep -v -e copyright -e changelog.gz | sort) \
    <(cd "$unpacked/rpm" && find . -type f -not -path './usr/lib/.build-id/*' | grep -v LICENSE | sort)
  converts_example "$unpacked/deb/usr/bin/meshcvt" "$runner"
  converts_example "$unpacked/rpm/usr/bin/meshcvt" "$runner"
  rm -rf "$unpacked"
  echo "$deb: lintian clean; $rpm: rpmlint without errors; both convert the example to the same bytes"
}

# Builds examples/library, the programs other projects would write (C and
# C++), against libmeshcvt installed under --prefix, found as doc/library.md
# says (CMAKE_PREFIX_PATH alone, or --package, the folder of its CMake
# package, where this system would not look): once with the shared library
# and once with the static one, each converting the example to the same
# bytes. For a cross build, --toolchain is a CMake toolchain file and
# --runner either qemu, with --libraries where the shared library is
# (--prefix's lib otherwise), or a command that runs a Windows program.
builds_library_example() {
  local prefix="" toolchain="" runner="" libraries="" package=""
  takes_options prefix "toolchain runner libraries package" "$@"
  local build folder example static ldd_out
  libraries=${libraries:-$prefix/lib}
  for static in OFF ON; do
    build=$(mktemp -d)
    cmake -S examples/library -B "$build" -DCMAKE_PREFIX_PATH="$prefix" -DMESHCVT_STATIC=$static \
      ${package:+-Dmeshcvt_DIR=$package} ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$PWD/$toolchain} >/dev/null
    cmake --build "$build" >/dev/null
    for example in txt_to_raw txt_to_raw_cpp; do
      folder=$(mktemp -d)
      if [ "$runner" = qemu ]; then
        qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH="$libraries:/usr/aarch64-linux-gnu/lib" \
          "$build/$example" examples/cube.txt "$folder/cube.raw" >/dev/null
      elif [ -n "$runner" ]; then
        "$runner" "$build/$example.exe" examples/cube.txt "$folder/cube.raw" >/dev/null
      else
        LD_LIBRARY_PATH="$libraries" "$build/$example" examples/cube.txt "$folder/cube.raw" >/dev/null
      fi
      cmp "$folder/cube.raw" examples/expected/cube.raw
      if [ $static = ON ] && [ -e "$build/$example" ] &&
        ldd_out=$(readelf -d "$build/$example" | grep -F libmeshcvt); then
        echo "the static build of $example needs the shared library: $ldd_out"; exit 1
      fi
      rm -rf "$folder"
    done
    rm -rf "$build"
  done
}

# Checks the shared library $1, read with the tools $2 (nm, objdump, or
# their cross versions): it exports only the C interface, meshcvt_*, and
# needs no C++ runtime and nothing above glibc $glibc_ceiling.
checks_shared_library() {
  local library=$1 tools=${2:-} exported needs newest
  exported=$("${tools}nm" -D --defined-only "$library" | awk '{print $3}')
  if echo "$exported" | grep -qv '^meshcvt_'; then
    echo "$library exports more than its interface:"; echo "$exported" | grep -v '^meshcvt_'; exit 1
  fi
  echo "$exported" | grep -qx meshcvt_convert_file || { echo "$library lacks its interface"; exit 1; }
  if "${tools}nm" -D --undefined-only "$library" | awk '{print $2}' | sed 's/@.*//' |
    grep -xE 'sigaction|signal|__sysv_signal|sysv_signal|ssignal|bsd_signal|sigset'; then
    echo "$library installs signal handlers"; exit 1
  fi
  needs=$("${tools}objdump" -T "$library" | grep -oE '(GLIBC|GLIBCXX|CXXABI)_[0-9.]+' | sort -uV)
  if echo "$needs" | grep -qE 'GLIBCXX|CXXABI'; then echo "$library needs the C++ runtime"; exit 1; fi
  if readelf -d "$library" | grep NEEDED | grep -q libstdc++; then
    echo "$library is linked to libstdc++"; exit 1
  fi
  newest=$(echo "$needs" | sed -n 's/^GLIBC_//p' | sort -V | tail -1)
  glibc_at_most "$glibc_ceiling" "$newest" "$library"
  echo "$library: exports $(echo "$exported" | wc -l) meshcvt_ functions only, installs no signal" \
    "handler, needs glibc $newest, no C++ runtime"
}

# Checks the static library $1, read with the tools $2 (nm, or its cross
# version), so that it links beside a program's own names: each global
# symbol it defines is the C interface, meshcvt_*, or C++ in the meshcvt
# namespace (its vtables, typeinfo and guard variables too); a weak one, an
# inline function or a template instance that the linker merges, may be in
# std:: or __gnu_cxx:: as well. And no object in it calls what installs a
# signal handler, which is the program's to do, not a library's.
checks_static_library() {
  local library=$1 tools=${2:-} symbols offenders handlers
  # A line a symbol: its object, its type and its name, then the name
  # demangled (the name itself for a C one).
  symbols=$("${tools}nm" -A -g --defined-only "$library" |
    awk '{ object = $1; sub(/:[0-9a-fA-F]*$/, "", object); sub(/^.*:/, "", object)
           print object "\t" $2 "\t" $3 }')
  # grep without -q reads to the end: no broken pipe for pipefail to see.
  cut -f3 <<<"$symbols" | grep -x meshcvt_convert_file >/dev/null ||
    { echo "$library lacks its interface"; exit 1; }
  symbols=$(paste <(echo "$symbols") <(echo "$symbols" | cut -f3 | c++filt))
  offenders=$(echo "$symbols" | awk -F '\t' '
    # The demangled name is in the namespace ns: at its start, or after a
    # return type or words such as "guard variable for", before any template
    # argument or parameter list.
    function within(name, ns) { return index(name, ns "::") == 1 || name ~ ("^[^<(]* " ns "::") }
    {
      mangled = $3 ~ /^_Z/
      if (!mangled && $3 ~ /^meshcvt_/) next
      if (mangled && within($4, "meshcvt")) next
      if ($2 ~ /^[WVwvu]$/) {
        if (mangled && (within($4, "std") || within($4, "__gnu_cxx"))) next
        if ($3 == "DW.ref.__gxx_personality_v0") next  # in each object that may throw
      }
      print "  " $1 ": " $2 " " $4
    }')
  if [ -n "$offenders" ]; then
    echo "$library defines global symbols outside meshcvt_* and meshcvt::"; echo "$offenders"; exit 1
  fi
  handlers=$("${tools}nm" -A -u "$library" |
    awk '$NF ~ /^(sigaction|signal|__sysv_signal|sysv_signal|ssignal|bsd_signal|sigset)$/ {
           object = $1; sub(/:$/, "", object); sub(/^.*:/, "", object); print "  " object ": " $NF }')
  if [ -n "$handlers" ]; then
    echo "$library installs signal handlers:"; echo "$handlers"; exit 1
  fi
  echo "$library: $(echo "$symbols" | wc -l) global symbols, all meshcvt_* or in meshcvt::" \
    "(weak ones in std:: and __gnu_cxx:: too); no signal handler installed"
}

# Checks the library's packages in the folder --folder for the architecture
# --deb-arch (Debian's name) and --rpm-arch (RPM's), whose multiarch folder
# is --multiarch: lintian and rpmlint (all the RPMs at once, so that the
# -devel package's link finds its library), the shared library where each
# system keeps libraries, as checks_shared_library has it (read with the
# --tools prefix's), what the meshcvt-libs RPM declares (glibc
# $glibc_ceiling at the most, no C++ runtime), the licence in each, and the
# examples built against the unpacked Debian packages and RPMs (--toolchain
# and --runner as for builds_library_example).
checks_library_packages() {
  local folder="" deb_arch="" rpm_arch="" multiarch="" tools="" toolchain="" runner=""
  takes_options "folder deb_arch rpm_arch multiarch" "tools toolchain runner" "$@"
  local unpacked package rpm declared file
  for package in "libmeshcvt2_${version}_$deb_arch.deb" "libmeshcvt-dev_${version}_$deb_arch.deb"; do
    dpkg-deb --info "$folder/$package" | sed -n '/Package/p;/Depends/p'
    lintian_clean "$folder/$package"
  done
  rpmlint_clean "$folder/meshcvt-${version}-1.$rpm_arch.rpm" \
    "$folder/meshcvt-libs-${version}-1.$rpm_arch.rpm" "$folder/meshcvt-devel-${version}-1.$rpm_arch.rpm"
  rpm="$folder/meshcvt-libs-${version}-1.$rpm_arch.rpm"
  if rpm -qpR "$rpm" | grep -q -e libstdc++ -e GLIBCXX -e CXXABI; then
    echo "$rpm declares the C++ runtime"; exit 1
  fi
  declared=$(rpm -qpR "$rpm" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  glibc_at_most "$glibc_ceiling" "$declared" "$rpm"

  unpacked=$(mktemp -d)
  unpacks_into "$unpacked/deb" "$folder/libmeshcvt2_${version}_$deb_arch.deb" \
    "$folder/libmeshcvt-dev_${version}_$deb_arch.deb"
  unpacks_into "$unpacked/rpm" "$folder/meshcvt-libs-${version}-1.$rpm_arch.rpm" \
    "$folder/meshcvt-devel-${version}-1.$rpm_arch.rpm"
  for file in "lib/$multiarch/libmeshcvt.so.2" "lib/$multiarch/libmeshcvt.a" \
    "lib/$multiarch/cmake/meshcvt/meshcvtConfig.cmake" "lib/$multiarch/pkgconfig/meshcvt.pc" \
    include/meshcvt/meshcvt.h include/meshcvt/meshcvt.hpp include/meshcvt/meshcvt_detail.hpp; do
    [ -e "$unpacked/deb/usr/$file" ] || { echo "not in the Debian packages: /usr/$file"; exit 1; }
  done
  for file in lib64/libmeshcvt.so.2 lib64/libmeshcvt.a lib64/cmake/meshcvt/meshcvtConfig.cmake \
    lib64/pkgconfig/meshcvt.pc include/meshcvt/meshcvt.h include/meshcvt/meshcvt.hpp \
    include/meshcvt/meshcvt_detail.hpp; do
    [ -e "$unpacked/rpm/usr/$file" ] || { echo "not in the RPMs: /usr/$file"; exit 1; }
  done
  # Each package carries the licence: Debian's as its copyright file, the
  # RPMs' as LICENSE (the shared library's in a folder named with its
  # version).
  for package in "libmeshcvt${version%%.*}" libmeshcvt-dev; do
    grep -qF "$(sed -n 5p LICENSE)" "$unpacked/deb/usr/share/doc/$package/copyright" ||
      { echo "$package carries no licence"; exit 1; }
  done
  for licence in "meshcvt-libs-$version/LICENSE" meshcvt-devel/LICENSE; do
    cmp LICENSE "$unpacked/rpm/usr/share/doc/$licence" || { echo "no /usr/share/doc/$licence in the RPMs"; exit 1; }
  done
  checks_shared_library "$unpacked/deb/usr/lib/$multiarch/libmeshcvt.so.2" "$tools"
  checks_shared_library "$unpacked/rpm/usr/lib64/libmeshcvt.so.2" "$tools"
  builds_library_example --prefix "$unpacked/deb/usr" --toolchain "$toolchain" --runner "$runner" \
    --libraries "$unpacked/deb/usr/lib/$multiarch"
  # This Debian system does not look in lib64, as RPM systems do: the
  # package's folder named.
  builds_library_example --prefix "$unpacked/rpm/usr" --toolchain "$toolchain" --runner "$runner" \
    --libraries "$unpacked/rpm/usr/lib64" --package "$unpacked/rpm/usr/lib64/cmake/meshcvt"
  rm -rf "$unpacked"
  echo "the library's packages: lintian clean, rpmlint without errors, the library in"
  echo "/usr/lib/$multiarch and /usr/lib64, only meshcvt_* exported, glibc $glibc_ceiling and no C++ runtime,"
  echo "the licence in each;"
  echo "the examples link the unpacked -dev and -devel packages' shared and static library, same bytes"
}
