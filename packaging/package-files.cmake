cmake_minimum_required(VERSION 3.20)  # the policies of the project, in cpack too

# Runs in cpack's staging folder before the Debian package or the RPM is
# packed. Both install manual pages compressed. Debian wants its own
# copyright file in place of the licence, and its own changelog, compressed;
# an RPM has its changelog in the package's header.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(docs ${root}/usr/share/doc/meshcvt)

execute_process(COMMAND gzip -9nf ${root}/usr/share/man/man1/meshcvt.1 COMMAND_ERROR_IS_FATAL ANY)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The copyright file in Debian's machine-readable form, the licence text taken
# from LICENSE: indented by one blank, its empty lines written as " .".
file(STRINGS ${CPACK_MESHCVT_SOURCE_DIR}/LICENSE licence)
list(REMOVE_AT licence 0 1)  # its title, "MIT License", and the blank line after it
set(body "")
foreach(line IN LISTS licence)
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
file(WRITE ${docs}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: meshcvt\n\n"
  "Files: *\n"
  "Copyright: 2026 The meshcvt developers\n"
  "License: Expat\n"
  "${body}")
file(REMOVE ${docs}/LICENSE)

# Debian's changelog: the release, pointing to the project's own changelog.
set(day ${CPACK_MESHCVT_RELEASE_DAY})
if(day LESS 10)
  set(day "0${day}")
endif()
file(WRITE ${docs}/changelog
  "meshcvt (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}: the changes are in\n"
  "    /usr/share/doc/meshcvt/CHANGELOG.md.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_MESHCVT_RELEASE_WEEKDAY}, ${day} "
  "${CPACK_MESHCVT_RELEASE_MONTH} ${CPACK_MESHCVT_RELEASE_YEAR} 12:00:00 +0000\n")
execute_process(COMMAND gzip -9nf ${docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
