# Runs zavek on a job and checks its exit status and the key lines of its output.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> [-DDUMPS=OFF] [-DPROGRAM=<NC file>]
#         -P RunJob.cmake
#   [-DEDIT_FROM=<regex> -DEDIT_TO=<text>]: the job runs with that edit (written into OUT)
#   [-DNO_ERRORS=ON]: no error message may appear on the way
#   [-DEXPECT_OUTPUT=<regex>]: a line the output must hold besides the usual ones
file(REMOVE_RECURSE ${OUT})
if(DEFINED EDIT_FROM)
  file(READ ${JOB} job_text)
  string(REGEX REPLACE "${EDIT_FROM}" "${EDIT_TO}" edited "${job_text}")
  if(edited STREQUAL job_text)
    message(FATAL_ERROR "the edit ${EDIT_FROM} changes nothing in ${JOB}")
  endif()
  file(WRITE ${OUT}/edited.job "${edited}")
  set(JOB ${OUT}/edited.job)
endif()
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${JOB}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}")
endif()
if(NO_ERRORS AND out MATCHES "Ошибка")
  message(FATAL_ERROR "the job reported an error")
endif()
set(expected_lines
    "opened .*/examples/parts/plate.m3d"
    "add-in: .*libZavek_Mill.so \\(loaded, connected\\)"
    "saved ${OUT}/plate.m3d"
    "job done")
# The dumps of the part that the first job shows (-DDUMPS=OFF: a job without them).
if(NOT DEFINED DUMPS OR DUMPS)
  list(APPEND expected_lines
    "body 1 \"plate\": faces 22 \\(ids 1..22\\), volume 140236.6"
    "box 0.000 0.000 0.000 .. 100.000 80.000 20.000"
    "storage: [0-9]+ item")
endif()
if(DEFINED EXPECT_OUTPUT)
  list(APPEND expected_lines "${EXPECT_OUTPUT}")
endif()
foreach(expected ${expected_lines})
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the output lacks: ${expected}")
  endif()
endforeach()
if(NOT EXISTS ${OUT}/plate.m3d)
  message(FATAL_ERROR "no ${OUT}/plate.m3d")
endif()
# A job that writes an NC program (-DPROGRAM=<file>): its moves are checked too.
if(DEFINED PROGRAM)
  include(${CMAKE_CURRENT_LIST_DIR}/CheckProgram.cmake)
endif()
