# One library per source folder: every .cpp of the folder is a source, its
# headers stand beside them and are included as "folder/Header.h" from the
# repository root. Platform layers are shared libraries, so that the add-in,
# the tree-control library and the host program share one instance of each
# (the COM class registry above all); the add-in's folders are static and
# end up whole inside libZavek_Mill.so.
function(zavek_folder_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS;SYSTEM_INCLUDES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${_src})
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_RPATH "$ORIGIN")
  else()
    add_library(${name} STATIC ${_src})
    # The add-in's folders call each other both ways in places (elements make
    # path elements, the plan reaches operations and back): let the linker
    # see each group of static libraries often enough to resolve the cycles.
    set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_SYSTEM_INCLUDES)
    target_include_directories(${name} SYSTEM PUBLIC ${ARG_SYSTEM_INCLUDES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The environment of every test: leak checks skip third-party allocators only.
set(ZAVEK_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

# One test executable per source folder: every .cpp in tests/<folder>.
# QUICK: a GoogleTest filter of tests that guard against crashes and hangs;
# they get a time limit of 60 s, far below what a hang would take.
function(zavek_folder_tests name)
  cmake_parse_arguments(ARG "" "QUICK" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZAVEK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ZAVEK_STAGE_DIR="${ZAVEK_STAGE_DIR}")
  if(ARG_QUICK)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_QUICK}" PROPERTIES TIMEOUT 60
      ENVIRONMENT "${ZAVEK_TEST_ENVIRONMENT}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_QUICK}" PROPERTIES TIMEOUT 600
      ENVIRONMENT "${ZAVEK_TEST_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
      ENVIRONMENT "${ZAVEK_TEST_ENVIRONMENT}")
  endif()
endfunction()
