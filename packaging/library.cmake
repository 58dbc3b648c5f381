# cmake --install: the library where each ecosystem looks for it. The shared
# library (component "library") and, for building against it, the C header
# and the C++ one over it, the static library, the link to the shared one, a
# CMake package and a pkg-config file (component "development"). On Windows
# the DLL beside the program, its import library and the static library in
# lib/.
#
# Debian's packages and the RPMs put the library in folders of their own,
# /usr/lib/<multiarch> and /usr/lib64 (see packages.cmake): each has its own
# components, left out of a plain cmake --install, whose CMake package and
# pkg-config file are made for that folder.
include(CMakePackageConfigHelpers)

if(WIN32)
  set(MESHCVT_INCLUDE_DIR include)
else()
  set(MESHCVT_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# Installs the library into the folder `libdir` of the prefix, as the
# components library${suffix} and development${suffix}; with a suffix,
# only when those components are asked for.
function(meshcvt_install_library libdir suffix)
  if(suffix STREQUAL "")
    set(only_asked "")
  else()
    set(only_asked EXCLUDE_FROM_ALL)
  endif()
  set(library library${suffix})
  set(development development${suffix})
  set(cmake_dir ${libdir}/cmake/meshcvt)
  set(made ${PROJECT_BINARY_DIR}/library${suffix})

  install(TARGETS ${MESHCVT_INSTALLED_LIBRARIES} EXPORT meshcvtTargets${suffix}
    LIBRARY DESTINATION ${libdir} COMPONENT ${library} NAMELINK_COMPONENT ${development}
      ${only_asked}
    RUNTIME DESTINATION ${MESHCVT_RUNTIME_DIR} COMPONENT ${library} ${only_asked}
    ARCHIVE DESTINATION ${libdir} COMPONENT ${development} ${only_asked}
    INCLUDES DESTINATION ${MESHCVT_INCLUDE_DIR})
  install(FILES include/meshcvt/meshcvt.h include/meshcvt/meshcvt.hpp
    include/meshcvt/meshcvt_detail.hpp
    DESTINATION ${MESHCVT_INCLUDE_DIR}/meshcvt COMPONENT ${development} ${only_asked})

  # find_package(meshcvt 2.1) then target_link_libraries(app PRIVATE
  # meshcvt::meshcvt), or meshcvt::meshcvt_static for the static library.
  install(EXPORT meshcvtTargets${suffix} FILE meshcvtTargets.cmake NAMESPACE meshcvt::
    DESTINATION ${cmake_dir} COMPONENT ${development} ${only_asked})
  configure_package_config_file(packaging/meshcvtConfig.cmake.in ${made}/meshcvtConfig.cmake
    INSTALL_DESTINATION ${cmake_dir})
  install(FILES ${made}/meshcvtConfig.cmake ${PROJECT_BINARY_DIR}/meshcvtConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT ${development} ${only_asked})

  # pkg-config --cflags --libs meshcvt; with --static, what the static
  # library needs too. The prefix is found from where the file is, so that
  # the tree may be installed anywhere (cmake --install --prefix, unpacked
  # packages).
  set(MESHCVT_LIBRARY_DIR ${libdir})
  file(RELATIVE_PATH MESHCVT_PC_TO_PREFIX /prefix/${libdir}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" MESHCVT_PC_TO_PREFIX "${MESHCVT_PC_TO_PREFIX}")
  list(TRANSFORM MESHCVT_STATIC_CXX_LIBRARIES PREPEND -l OUTPUT_VARIABLE static_libraries)
  string(JOIN " " MESHCVT_PC_LIBS_PRIVATE ${static_libraries} -pthread)
  configure_file(packaging/meshcvt.pc.in ${made}/meshcvt.pc @ONLY)
  install(FILES ${made}/meshcvt.pc DESTINATION ${libdir}/pkgconfig
    COMPONENT ${development} ${only_asked})
endfunction()

write_basic_package_version_file(${PROJECT_BINARY_DIR}/meshcvtConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
if(WIN32)
  set(MESHCVT_RUNTIME_DIR .)  # beside meshcvt.exe, where Windows finds it
  meshcvt_install_library(lib "")
else()
  set(MESHCVT_RUNTIME_DIR ${CMAKE_INSTALL_BINDIR})
  meshcvt_install_library(${CMAKE_INSTALL_LIBDIR} "")
  # Debian's multiarch folder, as its compiler names it (x86_64-linux-gnu,
  # aarch64-linux-gnu); RPM's %{_libdir} on 64-bit systems.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    meshcvt_install_library(lib/${CMAKE_LIBRARY_ARCHITECTURE} _deb)
  else()
    meshcvt_install_library(lib/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu _deb)
  endif()
  meshcvt_install_library(lib64 _rpm)
endif()
