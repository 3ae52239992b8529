# The catalogues beside the add-in: TOOLS, DEVICES, MACHINES and STOCKS hold
# part documents that make_catalogue builds from the text sources in
# resources/catalogue (one source per model, laid out as the catalogue is).
add_executable(make_catalogue ${CMAKE_CURRENT_LIST_DIR}/make_catalogue.cpp)
target_link_libraries(make_catalogue PRIVATE khost zavek_os)
set_target_properties(make_catalogue PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools
  BUILD_RPATH "${ZAVEK_STAGE_DIR}")

set(_catalogue_sources_dir ${PROJECT_SOURCE_DIR}/resources/catalogue)
file(GLOB_RECURSE _catalogue_sources CONFIGURE_DEPENDS RELATIVE ${_catalogue_sources_dir}
     ${_catalogue_sources_dir}/*.model)
set(_catalogue_models)
foreach(_source ${_catalogue_sources})
  string(REGEX REPLACE "\\.model$" ".m3d" _model ${_source})
  set(_out ${ZAVEK_STAGE_DIR}/${_model})
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:make_catalogue> ${_catalogue_sources_dir}/${_source} ${_out}
    DEPENDS make_catalogue ${_catalogue_sources_dir}/${_source}
    COMMENT "Catalogue model ${_model}"
    VERBATIM)
  list(APPEND _catalogue_models ${_out})
endforeach()
add_custom_target(zavek_catalogue ALL DEPENDS ${_catalogue_models})
add_dependencies(zavek zavek_catalogue)
