# The solid converter, in "ars" beside the add-in as an installation lays it out.
add_executable(solid ${CMAKE_CURRENT_LIST_DIR}/solid.cpp)
target_link_libraries(solid PRIVATE khost zavek_kernel zavek_os)
set_target_properties(solid PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${ZAVEK_STAGE_DIR}/ars
  INSTALL_RPATH "$ORIGIN/.."
  BUILD_RPATH "$ORIGIN/..")
add_dependencies(zavek solid)
