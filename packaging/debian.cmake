# The Debian package, made with `cpack -G DEB` in the build folder:
# meshcvt_<version>_<architecture>.deb with the stripped program, the manual
# page, the README, a copyright file made from LICENSE and a changelog.
set(CPACK_PACKAGE_NAME meshcvt)
set(CPACK_PACKAGE_VENDOR "The meshcvt developers")
set(CPACK_PACKAGE_CONTACT "meshcvt maintainers <maintainers@meshcvt.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert modeller TXT triangle files to RAW triangle files")
set(CPACK_PACKAGE_DESCRIPTION
  "meshcvt reads the TXT triangle files that the KOVA modeller writes, one
triangle a line as nine numbers, optionally followed by a red, green and
blue colour, and writes the RAW triangle files that raytracers such as
GLINTOR read. Every number is rounded exactly to single precision and
written as printf's %f writes it; with -c the colour is carried into the
RAW file ahead of the coordinates and checked against the range 0 to 1.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian's own files, made in the staging folder before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-files.cmake)
set(CPACK_MESHCVT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
