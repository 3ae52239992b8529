# The Z-level matrix: parts x face picks x schemes x entries. Each case is one
# ctest test (label zlevel_matrix; large parts also 'slow') that runs
# zlevel_harness: the host program machines the part from a generated job and
# the independent path checker judges the NC program it writes.
#
# The cases that fail today are listed in zlevel_known_failures.txt and are
# registered DISABLED: delete a case's line there to switch it on once its
# fault is mended.
#
#   ctest -L zlevel_matrix                       the enabled cases
#   cmake --build . --target zlevel_matrix_all   every case, known failures too, then the table
#   cmake --build . --target zlevel_table        the table of the last results
#
# Large parts (plate6 and the public parts) run only where ZAVEK_SLOW_TESTS is
# on: by default in release builds, not in sanitizer builds.
if(ZAVEK_SANITIZE)
  set(_slow_default OFF)
else()
  set(_slow_default ON)
endif()
option(ZAVEK_SLOW_TESTS "Register the slow Z-level cases (large parts)" ${_slow_default})

set(_parts_dir ${CMAKE_CURRENT_BINARY_DIR}/parts)
set(_work ${CMAKE_CURRENT_BINARY_DIR}/zlevel_matrix)
# The matrix judges toolpaths, not memory: its host runs skip the leak check
# at exit, whose tracer now and then dies under the load of a parallel run
# (the example jobs and the unit tests keep it).
set(_matrix_environment ${ZAVEK_TEST_ENVIRONMENT} "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
set(_part_files)
foreach(_p plate steps islands drafted slots features plate6)
  add_custom_command(
    OUTPUT ${_parts_dir}/${_p}.step
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_parts_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:make_example_part> --part ${_p} ${_parts_dir}/${_p}.step
    DEPENDS make_example_part
    COMMENT "Writing the test part ${_p}")
  list(APPEND _part_files ${_parts_dir}/${_p}.step)
endforeach()
add_custom_target(zlevel_test_parts ALL DEPENDS ${_part_files})

# name | file | NC axes (X then Z, world) | checker grid step | slow
set(_ftc_axes "1 0 0 0 1 0")
set(_zlevel_parts
    "plate|${_parts_dir}/plate.step|1 0 0 0 0 1|0.1|OFF"
    "steps|${_parts_dir}/steps.step|1 0 0 0 0 1|0.1|OFF"
    "islands|${_parts_dir}/islands.step|1 0 0 0 0 1|0.1|OFF"
    "drafted|${_parts_dir}/drafted.step|1 0 0 0 0 1|0.1|OFF"
    "slots|${_parts_dir}/slots.step|1 0 0 0 0 1|0.1|OFF"
    "features|${_parts_dir}/features.step|1 0 0 0 0 1|0.1|OFF"
    "plate6|${_parts_dir}/plate6.step|1 0 0 0 0 1|0.2|ON"
    "ftc07|${PROJECT_SOURCE_DIR}/tests/data/nist_ftc_07_asme1_rd.stp|${_ftc_axes}|0.25|ON"
    "ftc09|${PROJECT_SOURCE_DIR}/tests/data/nist_ftc_09_asme1_rd.stp|${_ftc_axes}|0.2|ON")
set(_zlevel_picks floors floors-walls whole)
set(_zlevel_schemes zigzag offset rows hsm)

set(_known_file ${CMAKE_CURRENT_SOURCE_DIR}/zlevel_known_failures.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_known_file})
file(STRINGS ${_known_file} _known_lines)
set(_known)
foreach(_line ${_known_lines})
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line)
    list(APPEND _known ${_line})
  endif()
endforeach()

# The harness's own limits: a case that runs away is stopped; release builds
# also cap the host program's memory (sanitizers reserve too much for a cap).
# Sanitizers make the host program several times slower (the medial-axis
# cases of the drafted part take minutes there).
if(ZAVEK_SANITIZE)
  set(_timeout 900)
else()
  set(_timeout 300)
endif()
math(EXPR _test_timeout "${_timeout} + 100")
set(_limits --timeout ${_timeout})
if(NOT ZAVEK_SANITIZE)
  list(APPEND _limits --memory-mb 4000)
endif()

set(_all_cases "")
foreach(_entry_spec ${_zlevel_parts})
  string(REPLACE "|" ";" _spec "${_entry_spec}")
  list(GET _spec 0 _part)
  list(GET _spec 1 _file)
  list(GET _spec 2 _axes)
  list(GET _spec 3 _cell)
  list(GET _spec 4 _slow)
  separate_arguments(_axes)
  if(_slow)
    set(_entries plunge)
  else()
    set(_entries plunge helix pendulum)
  endif()
  foreach(_pick ${_zlevel_picks})
    foreach(_scheme ${_zlevel_schemes})
      foreach(_entry ${_entries})
        set(_case ${_part}_${_pick}_${_scheme}_${_entry})
        set(_args run --zavek $<TARGET_FILE:zavek> --part ${_file} --axes ${_axes} --cell ${_cell}
                  --pick ${_pick} --scheme ${_scheme} --entry ${_entry} --work ${_work} --case ${_case} ${_limits})
        string(REPLACE ";" "\t" _line "${_args}")
        string(APPEND _all_cases "${_line}\n")
        if(_slow AND NOT ZAVEK_SLOW_TESTS)
          continue()
        endif()
        add_test(NAME zlevel_${_case} COMMAND zlevel_harness ${_args})
        set(_labels zlevel_matrix)
        if(_slow)
          list(APPEND _labels slow)
        endif()
        set_tests_properties(zlevel_${_case} PROPERTIES
          TIMEOUT ${_test_timeout} LABELS "${_labels}" ENVIRONMENT "${_matrix_environment}")
        if(_case IN_LIST _known)
          set_tests_properties(zlevel_${_case} PROPERTIES DISABLED TRUE)
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
file(GENERATE OUTPUT ${_work}/cases.txt CONTENT "${_all_cases}")

# Other mills of the catalogue on the slotted part: one of a model of its own
# and two rows of the sized end mill's table (the catalogue dialog's row pick
# must reach the tool); the checker judges each program with that tool.
foreach(_tool D6 D12 D20)
  set(_case slots_floors-walls_offset_plunge_${_tool})
  add_test(NAME zlevel_${_case}
           COMMAND zlevel_harness run --zavek $<TARGET_FILE:zavek> --part ${_parts_dir}/slots.step --cell 0.1
                   --pick floors-walls --scheme offset --entry plunge --tool ${_tool} --work ${_work} --case ${_case}
                   ${_limits})
  set_tests_properties(zlevel_${_case} PROPERTIES
    TIMEOUT ${_test_timeout} LABELS zlevel_matrix ENVIRONMENT "${_matrix_environment}")
endforeach()

# The example job's program judged by the checker (its part: the example
# plate). The job machines the pocket alone: the levels under the top face count.
add_test(NAME e2e_zlevel_job_checked
         COMMAND zlevel_harness job --zavek $<TARGET_FILE:zavek> --job ${ZAVEK_STAGE_DIR}/examples/jobs/zlevel.job
                 --out ${CMAKE_CURRENT_BINARY_DIR}/zlevel_checked --nc ${CMAKE_CURRENT_BINARY_DIR}/zlevel_checked/plate.nc
                 --part ${ZAVEK_STAGE_DIR}/examples/parts/plate.step --levels-below -0.5)
set_tests_properties(e2e_zlevel_job_checked PROPERTIES TIMEOUT 300 ENVIRONMENT "${ZAVEK_TEST_ENVIRONMENT}")

add_custom_target(zlevel_table
  COMMAND zlevel_harness table ${_work}/results.tsv --known ${_known_file}
  USES_TERMINAL)
add_custom_target(zlevel_matrix_all
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_work}/results.tsv
  COMMAND zlevel_harness all ${_work}/cases.txt --jobs 3 --known ${_known_file}
  DEPENDS zlevel_harness zavek zlevel_test_parts
  USES_TERMINAL)
