# The package tests install this build into a temporary prefix and build
# hosts against it with the same tools.
if(TARGET test_package)
  target_compile_definitions(test_package PRIVATE
    VT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VT_BUILD_DIR="${PROJECT_BINARY_DIR}"
    VT_CMAKE="${CMAKE_COMMAND}"
    VT_CTEST="${CMAKE_CTEST_COMMAND}"
    VT_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
    VT_MAKE_PROGRAM="${CMAKE_MAKE_PROGRAM}"
    VT_C_COMPILER="${CMAKE_C_COMPILER}"
    VT_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    VT_PROJECT_VERSION="${PROJECT_VERSION}"
    VT_PKG_CONFIG="${PKG_CONFIG_EXECUTABLE}"
    VT_HOST_FLAGS="${VT_SANITIZE_LINK}"
    VT_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    VT_PYTHON="${VT_PYTHON}"
    VT_PYTHON_RUNTIME="${VT_PYTHON_RUNTIME}")
  add_dependencies(test_package VtOS)
endif()
