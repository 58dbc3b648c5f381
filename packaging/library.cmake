# cmake --install: the library where each ecosystem looks for it. The shared
# library (component "library") and, for building against it, the header,
# the static library, the link to the shared one, a CMake package and a
# pkg-config file (component "development"). On Windows the static library
# and the header, in the folder the program is in.
include(CMakePackageConfigHelpers)

if(WIN32)
  set(MESHCVT_LIBRARY_DIR lib)
  set(MESHCVT_INCLUDE_DIR include)
else()
  set(MESHCVT_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
  set(MESHCVT_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
endif()
set(MESHCVT_CMAKE_DIR ${MESHCVT_LIBRARY_DIR}/cmake/meshcvt)

install(TARGETS ${MESHCVT_INSTALLED_LIBRARIES} EXPORT meshcvtTargets
  LIBRARY DESTINATION ${MESHCVT_LIBRARY_DIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${MESHCVT_LIBRARY_DIR} COMPONENT development
  INCLUDES DESTINATION ${MESHCVT_INCLUDE_DIR})
install(FILES include/meshcvt/meshcvt.h DESTINATION ${MESHCVT_INCLUDE_DIR}/meshcvt
  COMPONENT development)

# find_package(meshcvt 1.2) then target_link_libraries(app PRIVATE
# meshcvt::meshcvt), or meshcvt::meshcvt_static for the static library.
install(EXPORT meshcvtTargets NAMESPACE meshcvt:: DESTINATION ${MESHCVT_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(packaging/meshcvtConfig.cmake.in
  ${PROJECT_BINARY_DIR}/meshcvtConfig.cmake INSTALL_DESTINATION ${MESHCVT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/meshcvtConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/meshcvtConfig.cmake
  ${PROJECT_BINARY_DIR}/meshcvtConfigVersion.cmake
  DESTINATION ${MESHCVT_CMAKE_DIR} COMPONENT development)

# pkg-config --cflags --libs meshcvt; with --static, what the static library
# needs too. The prefix is found from where the file is, so that the tree
# may be installed anywhere (cmake --install --prefix, unpacked packages).
file(RELATIVE_PATH MESHCVT_PC_TO_PREFIX /prefix/${MESHCVT_LIBRARY_DIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MESHCVT_PC_TO_PREFIX "${MESHCVT_PC_TO_PREFIX}")
configure_file(packaging/meshcvt.pc.in ${PROJECT_BINARY_DIR}/meshcvt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/meshcvt.pc DESTINATION ${MESHCVT_LIBRARY_DIR}/pkgconfig
  COMPONENT development)
