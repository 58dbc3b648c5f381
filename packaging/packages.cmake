# The packages, made with cpack in a build folder: on Linux Debian packages
# (cpack -G DEB) and RPMs (cpack -G RPM) with the same files, on Windows a
# ZIP (cpack -G ZIP). The program's package holds the stripped program, the
# manual page, the README, the licence and the changelog; on Linux the
# library comes in two more, split as each system splits libraries: the
# shared library (libmeshcvt2, meshcvt-libs) and what building against it
# takes (libmeshcvt-dev, meshcvt-devel), in the folder each system keeps
# libraries in: Debian's multiarch one, /usr/lib/x86_64-linux-gnu, and RPM's
# %{_libdir}, /usr/lib64 (the components library_deb, development_deb and
# library_rpm, development_rpm of library.cmake; package-generator.cmake
# picks each generator's). The ZIP holds all of it: the DLL, its import
# library and the static library.
set(CPACK_PACKAGE_NAME meshcvt)
set(CPACK_PACKAGE_VENDOR "The meshcvt developers")
set(CPACK_PACKAGE_CONTACT "meshcvt maintainers <maintainers@meshcvt.example.org>")
# Each package's description starts with its own summary line; none is set
# for all, which cpack would put before each one's.
set(MESHCVT_PROGRAM_SUMMARY "convert modeller TXT triangle files to RAW triangle files")
set(CPACK_PACKAGE_DESCRIPTION
  "meshcvt reads the TXT triangle files that the KOVA modeller writes, one
triangle a line as nine numbers, optionally followed by a red, green and
blue colour, and writes the RAW triangle files that raytracers such as
GLINTOR read. Every number is rounded exactly to single precision and
written as printf's %f writes it; with -c the colour is carried into the
RAW file ahead of the coordinates and checked against the range 0 to 1.")
# For the script that makes each package's own files.
set(CPACK_MESHCVT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MESHCVT_RELEASE_YEAR ${MESHCVT_RELEASE_YEAR})
set(CPACK_MESHCVT_RELEASE_DAY ${MESHCVT_RELEASE_DAY})
set(CPACK_MESHCVT_RELEASE_WEEKDAY ${MESHCVT_RELEASE_WEEKDAY})
set(CPACK_MESHCVT_RELEASE_MONTH ${MESHCVT_RELEASE_MONTH})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME meshcvt-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB;RPM")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # A cross build's packages are for the processor it builds for, not for
  # this machine's. Debian's dpkg-shlibdeps then needs that processor's C
  # library installed (multiarch: libc6:arm64, libgcc-s1:arm64).
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE aarch64)
  endif()

  set(CPACK_COMPONENTS_ALL program library_deb development_deb library_rpm development_rpm)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-generator.cmake)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_MESHCVT_LIBRARY_DESCRIPTION
    "libmeshcvt converts the TXT triangle files that the KOVA modeller writes
into the RAW triangle files that raytracers read, from files, streams or
memory, exactly as the meshcvt program does, on several threads. Its
interface is in C, with C++ conveniences over it.")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME meshcvt)
  set(CPACK_DEBIAN_LIBRARY_DEB_PACKAGE_NAME libmeshcvt${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEVELOPMENT_DEB_PACKAGE_NAME libmeshcvt-dev)
  set(CPACK_DEBIAN_LIBRARY_DEB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_DEB_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_LIBRARY_DEB_DESCRIPTION
    "library to convert modeller TXT triangle files to RAW\n${CPACK_MESHCVT_LIBRARY_DESCRIPTION}")
  set(CPACK_DEBIAN_DEVELOPMENT_DEB_DESCRIPTION
    "library to convert modeller TXT triangle files to RAW - development files\n${CPACK_MESHCVT_LIBRARY_DESCRIPTION}\n.\nThis package holds the C and C++ headers, the static library, the CMake\npackage and the pkg-config file.")
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "${MESHCVT_PROGRAM_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  # The shared library's shlibs file, and the trigger that runs ldconfig.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/libmeshcvt-triggers ${PROJECT_BINARY_DIR}/debian/triggers
    COPYONLY)
  set(CPACK_DEBIAN_LIBRARY_DEB_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
  set(CPACK_DEBIAN_DEVELOPMENT_DEB_PACKAGE_DEPENDS
    "libmeshcvt${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_DEB_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PROGRAM_PACKAGE_NAME meshcvt)
  set(CPACK_RPM_LIBRARY_RPM_PACKAGE_NAME meshcvt-libs)
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_NAME meshcvt-devel)
  set(CPACK_RPM_LIBRARY_RPM_PACKAGE_SUMMARY "Library to convert modeller TXT triangle files to RAW")
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_SUMMARY "Development files for libmeshcvt")
  set(CPACK_RPM_LIBRARY_RPM_PACKAGE_DESCRIPTION ${CPACK_MESHCVT_LIBRARY_DESCRIPTION})
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_DESCRIPTION "${CPACK_MESHCVT_LIBRARY_DESCRIPTION}
This package holds the C and C++ headers, the static library, the CMake
package and the pkg-config file.")
  set(CPACK_RPM_LIBRARY_RPM_PACKAGE_GROUP "System Environment/Libraries")
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_GROUP "Development/Libraries")
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_REQUIRES
    "meshcvt-libs = ${PROJECT_VERSION}, libmeshcvt.so.${PROJECT_VERSION_MAJOR}()(64bit)")
  set(CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_PROVIDES "pkgconfig(meshcvt) = ${PROJECT_VERSION}")
  set(CPACK_RPM_LIBRARY_RPM_POST_INSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/ldconfig.sh)
  set(CPACK_RPM_LIBRARY_RPM_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/ldconfig.sh)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_SUMMARY "Convert modeller TXT triangle files to RAW triangle files")
  set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  # No /usr/lib/.build-id links: in the shared library's package they would
  # keep two of its versions from installing together.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _build_id_links none")
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
  # The system's folders belong to its own packages, not to this one.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
    /usr/lib64/cmake /usr/lib64/pkgconfig)
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
  file(WRITE ${CPACK_RPM_CHANGELOG_FILE}
    "* ${MESHCVT_RELEASE_WEEKDAY} ${MESHCVT_RELEASE_MONTH} "
    "${MESHCVT_RELEASE_DAY} ${MESHCVT_RELEASE_YEAR} ${CPACK_PACKAGE_CONTACT} - ${PROJECT_VERSION}-1\n"
    "- Release ${PROJECT_VERSION}: the changes are in "
    "/usr/share/doc/meshcvt/CHANGELOG.md.\n")

  # Debian's and the RPM's own files, made in the staging folder.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-files.cmake)
endif()
include(CPack)
