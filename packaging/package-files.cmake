cmake_minimum_required(VERSION 3.25)  # the policies of the project, in cpack too

# Runs in cpack's staging folder before the Debian packages or the RPMs are
# packed; each package's files are in a folder named after its component
# (program, and the library's of each system: library_deb, development_deb,
# library_rpm, development_rpm).
# Both install manual pages compressed. Every Debian package holds its own
# copyright file, in place of the licence, and its own changelog, compressed;
# an RPM has its changelog in the package's header, and its licence among
# its documents, in /usr/share/doc/PACKAGE; the shared library's in a folder
# named with its version too, /usr/share/doc/PACKAGE-VERSION, as RPM's rules
# have every file of a library's package, so that two of its versions
# install together.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
execute_process(COMMAND gzip -9nf ${root}/program/usr/share/man/man1/meshcvt.1
  COMMAND_ERROR_IS_FATAL ANY)

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  file(COPY ${CPACK_MESHCVT_SOURCE_DIR}/LICENSE
    DESTINATION ${root}/library_rpm/usr/share/doc/${CPACK_RPM_LIBRARY_RPM_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION})
  file(COPY ${CPACK_MESHCVT_SOURCE_DIR}/LICENSE
    DESTINATION ${root}/development_rpm/usr/share/doc/${CPACK_RPM_DEVELOPMENT_RPM_PACKAGE_NAME})
  # RPM's rules have shared libraries executable, Debian's not.
  file(GLOB shared_libraries ${root}/library_rpm/usr/lib64/libmeshcvt.so.*.*)
  if(NOT shared_libraries)
    message(FATAL_ERROR "no shared library in ${root}/library_rpm/usr/lib64")
  endif()
  file(CHMOD ${shared_libraries} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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

# Debian's changelog: the release, pointing to the project's own changelog.
set(day ${CPACK_MESHCVT_RELEASE_DAY})
if(day LESS 10)
  set(day "0${day}")
endif()

foreach(component program library_deb development_deb)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(docs ${root}/${component}/usr/share/doc/${package})
  file(WRITE ${docs}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: meshcvt\n\n"
    "Files: *\n"
    "Copyright: 2026 The meshcvt developers\n"
    "License: Expat\n"
    "${body}")
  file(REMOVE ${docs}/LICENSE)
  file(WRITE ${docs}/changelog
    "${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}: the changes are in the CHANGELOG.md\n"
    "    of meshcvt's sources and of its package.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_MESHCVT_RELEASE_WEEKDAY}, ${day} "
    "${CPACK_MESHCVT_RELEASE_MONTH} ${CPACK_MESHCVT_RELEASE_YEAR} 12:00:00 +0000\n")
  execute_process(COMMAND gzip -9nf ${docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
endforeach()
