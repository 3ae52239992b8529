# Runs the hole-making example job and checks its NC program: a whole
# program of moves, every cut inside its hole (check_holes_program.py), and
# the plan reopened from the saved part writing the same program.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> -DPYTHON=<python3>
#         -DPROGRAM=<NC file> -DRADII=<tool radii, ;-separated> [-DTHREAD_TOOL=<n>]
#         [-DREQUIRE=<regular expressions, ;-separated>] -P CheckHolesJob.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${JOB}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}")
endif()
if(out MATCHES "Ошибка")
  message(FATAL_ERROR "the job reported an error")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CheckProgram.cmake)
# The plan read back from the saved part writes the same program.
get_filename_component(_folder ${PROGRAM} DIRECTORY)
get_filename_component(_name ${PROGRAM} NAME_WE)
get_filename_component(_ext ${PROGRAM} EXT)
set(_reopened ${_folder}/${_name}-reopened${_ext})
if(NOT EXISTS ${_reopened})
  message(FATAL_ERROR "the job wrote no ${_reopened}")
else()
  file(READ ${PROGRAM} _first)
  file(READ ${_reopened} _again)
  if(NOT _first STREQUAL _again)
    message(FATAL_ERROR "the reopened plan wrote another program: ${_reopened}")
  endif()
endif()
# Words the program must hold (the machine cycles and pattern forms asked for).
file(READ ${PROGRAM} _program)
foreach(_word IN LISTS REQUIRE)
  if(NOT _program MATCHES "${_word}")
    message(FATAL_ERROR "${PROGRAM}: no ${_word}")
  endif()
endforeach()
set(THREAD_ARGS)
if(THREAD_TOOL)
  set(THREAD_ARGS --thread-tool ${THREAD_TOOL})
endif()
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_holes_program.py --cycles ${THREAD_ARGS} ${PROGRAM} ${RADII}
                RESULT_VARIABLE check_status OUTPUT_VARIABLE check_out ERROR_VARIABLE check_err)
if(NOT check_status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM}: ${check_out}${check_err}")
endif()
