# The contour example with the LinuxCNC sample postprocessor: LinuxCNC's own
# interpreter reads the program, and the tool centre positions it reports are
# checked against the boss the contour goes round (check_contour.py); the
# plan reopened from the saved part writes the same program.
#   cmake -DZAVEK=<program> -DJOB=<contour job> -DOUT=<folder> -DRS274=<rs274>
#         -DTOOLS=<tool table> -DPYTHON=<python3> -DCHECK=<check_contour.py> -P CheckContour.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(READ ${JOB} job)
string(REGEX REPLACE "(panel set \"Система ЗАВЕК\" )[^\n]*" "\\1LinuxCNC" job "${job}")
file(WRITE ${OUT}/contour-linuxcnc.job "${job}")
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${OUT}/contour-linuxcnc.job
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}:\n${out}${err}")
endif()
if(out MATCHES "Ошибка")
  message(FATAL_ERROR "the job reported an error:\n${out}")
endif()
# The plan read back from the saved part writes the same program.
file(READ ${OUT}/arched.nc first)
file(READ ${OUT}/arched-reopened.nc again)
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the reopened plan wrote another program:\n${again}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/RunRs274.cmake)
run_rs274(${OUT}/arched.nc ${OUT} read_status read_out read_err)
file(WRITE ${OUT}/arched.canon "${read_out}")
if(NOT read_status EQUAL 0)
  message(FATAL_ERROR "rs274 refused arched.nc (status ${read_status}):\n${read_err}")
endif()
# The boss: 50 x 40 with corners of radius 8 at X 15..65, Y 20..60; the
# tool D10; passes at the boss top (NC Z 0) and 5 below.
# The curved groove: along the arc from (20, 68) through (40, 74) to (60, 68),
# 1 mm below the plate top (NC Z -16).
execute_process(COMMAND ${PYTHON} ${CHECK} ${OUT}/arched.canon 5 15 20 65 60 8 0 -5
                        --arc 20 68 40 74 60 68 -16
                RESULT_VARIABLE check_status OUTPUT_VARIABLE check_out ERROR_VARIABLE check_err)
if(NOT check_status EQUAL 0)
  message(FATAL_ERROR "${check_out}${check_err}")
endif()
message("${check_out}")
# The 3D-surface finish of the ridge as the controller reads it: no move
# shorter than the three decimals written, and not one in a hundred shorter
# than 0.06 mm.
get_filename_component(_checks ${CHECK} DIRECTORY)
execute_process(COMMAND ${PYTHON} ${_checks}/check_short_moves.py ${OUT}/arched.canon "3D-POVERHNOST D10" 0.001 0.06 0.01
                RESULT_VARIABLE short_status OUTPUT_VARIABLE short_out ERROR_VARIABLE short_err)
if(NOT short_status EQUAL 0)
  message(FATAL_ERROR "${short_out}${short_err}")
endif()
message("${short_out}")
