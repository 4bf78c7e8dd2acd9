# Each service header stands on its own: one translation unit per header that
# includes it alone, first, built with the rest (warnings are errors under
# ./run). A header that leans on another's includes breaks the build here.
file(GLOB VT_OS_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/os/include/os/*.h)
set(VT_OS_HEADER_UNITS)
foreach(header ${VT_OS_HEADERS})
  get_filename_component(stem ${header} NAME_WE)
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${stem}.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"os/${stem}.h\"\n")
  list(APPEND VT_OS_HEADER_UNITS ${unit})
endforeach()
add_library(vt_os_headers_alone OBJECT ${VT_OS_HEADER_UNITS})
target_link_libraries(vt_os_headers_alone PRIVATE vtos_headers)
target_compile_options(vt_os_headers_alone PRIVATE -Wall -Wextra -pedantic-errors)
