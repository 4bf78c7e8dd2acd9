# The installed package: both libraries with their headers, the CMake package
# (find_package(VtNative) gives VtNative::VtNative and VtNative::VtOS) and
# the pkg-config files vtnative.pc and vtos.pc.
include(CMakePackageConfigHelpers)

set(VT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VtNative)
install(EXPORT VtNativeTargets NAMESPACE VtNative:: DESTINATION ${VT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VtNativeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VtNativeConfig.cmake INSTALL_DESTINATION ${VT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VtNativeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VtNativeConfig.cmake ${PROJECT_BINARY_DIR}/VtNativeConfigVersion.cmake
  DESTINATION ${VT_CMAKE_DIR})

set(VT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VT_PC_TO_PREFIX /prefix/${VT_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VT_PC_TO_PREFIX "${VT_PC_TO_PREFIX}")
foreach(pc vtnative vtos)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${VT_PC_DIR})
endforeach()

# The installed libraries carry no debug information (the build tree's keep
# theirs, for the tests and for debugging).
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "no strip program found: the installed libraries are stripped of debug information")
endif()
foreach(lib VtNative VtOS)
  install(CODE "
    set(vt_lib \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${lib}>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${vt_lib}\" RESULT_VARIABLE vt_failed)
    if(vt_failed)
      message(FATAL_ERROR \"could not strip \${vt_lib}\")
    endif()")
endforeach()
