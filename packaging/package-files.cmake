cmake_minimum_required(VERSION 3.20)  # the policies of the project, in cpack too

# Runs in cpack's staging folder before the Debian package is packed: Debian
# installs manual pages and changelogs compressed, and wants its own copyright
# file in place of the licence.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(docs ${root}/usr/share/doc/meshcvt)

execute_process(COMMAND gzip -9nf ${root}/usr/share/man/man1/meshcvt.1 COMMAND_ERROR_IS_FATAL ANY)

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

configure_file(${CPACK_MESHCVT_SOURCE_DIR}/packaging/changelog.in ${docs}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
