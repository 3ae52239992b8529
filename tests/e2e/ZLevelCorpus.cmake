# The Z-level corpus: random machined parts nobody tuned the operation for
# (tests/support/RandomPart.*, one part a seed) and the public parts, each
# machined by zlevel_harness with every up-facing planar face picked (floors)
# and with every face picked (whole), in each scheme; the path checker and
# LinuxCNC's rs274 judge each NC program.
#
#   scripts/zlevel-corpus [--seeds N] [--jobs J]   any number of seeds, then the table
#   ctest -L zlevel_corpus                         40 seeds and the public parts (label slow too;
#                                                  registered where ZAVEK_SLOW_TESTS is on)
#
# There is no list of known failures here: a failing seed is a fault to mend.

add_library(zavek_random_part STATIC ${PROJECT_SOURCE_DIR}/tests/support/RandomPart.cpp)
target_include_directories(zavek_random_part PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(zavek_random_part SYSTEM PUBLIC ${OpenCASCADE_INCLUDE_DIR})
# A seed is one part on every machine: no fused multiply-adds in the draws.
target_compile_options(zavek_random_part PRIVATE -O2 -ffp-contract=off)
target_link_libraries(zavek_random_part PUBLIC TKernel TKMath TKG2d TKG3d TKGeomBase TKBRep TKGeomAlgo TKTopAlgo
                      TKPrim TKBO TKBool TKFillet TKOffset TBB::tbb)

add_executable(make_random_part ${CMAKE_CURRENT_SOURCE_DIR}/make_random_part.cpp)
set_target_properties(make_random_part PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(make_random_part PRIVATE zavek_random_part TKXSBase TKSTEP TKSTEPBase TKSTEPAttr TKSTEP209)

add_executable(test_random_part ${PROJECT_SOURCE_DIR}/tests/support/test_random_part.cpp)
set_target_properties(test_random_part PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(test_random_part PRIVATE zavek_random_part GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_random_part DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900
  ENVIRONMENT "${ZAVEK_TEST_ENVIRONMENT}")

find_program(ZAVEK_RS274 rs274)
set(ZAVEK_CORPUS_SEEDS 40 CACHE STRING "Seeds of the random-part corpus registered as slow tests")
if(NOT TARGET zavek OR NOT ZAVEK_SLOW_TESTS)
  return()
endif()

set(_corpus_work ${CMAKE_CURRENT_BINARY_DIR}/zlevel_corpus)
set(_corpus_environment ${ZAVEK_TEST_ENVIRONMENT} "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
set(_corpus_limits --timeout 300)
if(NOT ZAVEK_SANITIZE)
  list(APPEND _corpus_limits --memory-mb 4000)
endif()
set(_corpus_judges)
if(ZAVEK_RS274)
  set(_corpus_judges --rs274 ${ZAVEK_RS274} --tools ${PROJECT_SOURCE_DIR}/tests/data/linuxcnc.tbl)
endif()

# The random part of a seed: its name (seed and four digits) into
# `out_name`, and the test that makes it, once, as the fixture corpus_<name>.
function(zlevel_corpus_seed_part seed out_name)
  string(LENGTH "${seed}" _digits)
  math(EXPR _zeros "4 - ${_digits}")
  string(REPEAT "0" ${_zeros} _pad)
  set(_part seed${_pad}${seed})
  if(NOT TEST zlevel_corpus_make_${_part})
    add_test(NAME zlevel_corpus_make_${_part}
             COMMAND make_random_part --seed ${seed} --out ${_corpus_work}/parts/${_part}.step
                     --axes-out ${_corpus_work}/parts/${_part}.axes)
    set_tests_properties(zlevel_corpus_make_${_part} PROPERTIES TIMEOUT 300 LABELS "zlevel_corpus;slow"
      FIXTURES_SETUP corpus_${_part} ENVIRONMENT "${_corpus_environment}")
  endif()
  set(${out_name} ${_part} PARENT_SCOPE)
endfunction()

# name | part file (empty: made from the seed) | NC axes | seed
set(_corpus_parts
    "ftc07|${PROJECT_SOURCE_DIR}/tests/data/nist_ftc_07_asme1_rd.stp|1 0 0 0 1 0|"
    "ftc09|${PROJECT_SOURCE_DIR}/tests/data/nist_ftc_09_asme1_rd.stp|1 0 0 0 1 0|"
    "ctc04|${PROJECT_SOURCE_DIR}/tests/data/nist_ctc_04_asme1_ap203.stp|1 0 0 0 0 1|")
foreach(_seed RANGE 1 ${ZAVEK_CORPUS_SEEDS})
  list(APPEND _corpus_parts "${_seed}||-|${_seed}")
endforeach()

foreach(_spec_text ${_corpus_parts})
  string(REPLACE "|" ";" _spec "${_spec_text}")
  list(GET _spec 0 _part)
  list(GET _spec 1 _file)
  list(GET _spec 2 _axes)
  list(LENGTH _spec _fields)
  set(_fixture)
  if(_file STREQUAL "")
    list(GET _spec 3 _seed)
    zlevel_corpus_seed_part(${_seed} _part)
    set(_file ${_corpus_work}/parts/${_part}.step)
    set(_axes_args --axes-file ${_corpus_work}/parts/${_part}.axes)
    set(_fixture corpus_${_part})
  else()
    separate_arguments(_axes)
    set(_axes_args --axes ${_axes})
  endif()
  foreach(_pick floors whole)
    foreach(_scheme zigzag offset rows hsm)
      set(_case ${_part}_${_pick}_${_scheme})
      add_test(NAME zlevel_corpus_${_case}
               COMMAND zlevel_harness run --zavek $<TARGET_FILE:zavek> --part ${_file} ${_axes_args} --cell auto
                       --pick ${_pick} --scheme ${_scheme} --entry plunge --work ${_corpus_work} --case ${_case}
                       ${_corpus_limits} ${_corpus_judges})
      set_tests_properties(zlevel_corpus_${_case} PROPERTIES TIMEOUT 400 LABELS "zlevel_corpus;slow"
        ENVIRONMENT "${_corpus_environment}")
      if(_fixture)
        set_tests_properties(zlevel_corpus_${_case} PROPERTIES FIXTURES_REQUIRED ${_fixture})
      endif()
    endforeach()
  endforeach()
endforeach()

# Single cases of seeds past the corpus, each with a pick, scheme and entry
# that once failed: seed | pick | scheme | entry [| tool, D10 without].
set(_corpus_single
    "259|floors-walls|rows|helix"
    "330|floors-walls|offset|plunge"
    "675|whole|rows|helix|D8")
foreach(_spec_text ${_corpus_single})
  string(REPLACE "|" ";" _spec "${_spec_text}")
  list(GET _spec 0 _seed)
  list(GET _spec 1 _pick)
  list(GET _spec 2 _scheme)
  list(GET _spec 3 _entry)
  list(LENGTH _spec _fields)
  set(_tool)
  set(_tool_name)
  if(_fields GREATER 4)
    list(GET _spec 4 _tool_name)
    set(_tool --tool ${_tool_name})
    set(_tool_name _${_tool_name})
  endif()
  zlevel_corpus_seed_part(${_seed} _part)
  set(_file ${_corpus_work}/parts/${_part}.step)
  set(_case ${_part}_${_pick}_${_scheme}_${_entry}${_tool_name})
  add_test(NAME zlevel_corpus_${_case}
           COMMAND zlevel_harness run --zavek $<TARGET_FILE:zavek> --part ${_file}
                   --axes-file ${_corpus_work}/parts/${_part}.axes --cell auto --pick ${_pick} --scheme ${_scheme}
                   --entry ${_entry} ${_tool} --work ${_corpus_work} --case ${_case} ${_corpus_limits} ${_corpus_judges})
  set_tests_properties(zlevel_corpus_${_case} PROPERTIES TIMEOUT 400 LABELS "zlevel_corpus;slow"
    ENVIRONMENT "${_corpus_environment}" FIXTURES_REQUIRED corpus_${_part})
endforeach()
