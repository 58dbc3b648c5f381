# Read by cpack for each generator it runs: the packages of one build put the
# library where each system keeps libraries, Debian's packages in its
# multiarch folder and the RPMs in %{_libdir}, each from the components
# installed there (see library.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program library_deb development_deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL program library_rpm development_rpm)
endif()
