# Runs a job that must fail: zavek ends with a non-zero status, its error
# names the failed step with the reason, and the NC program file that was
# there before the job is left as it was.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> -DEXPECT=<regex of the error>
#         [-DFOLDER=<name>] -P ExpectJobFailure.cmake
# FOLDER: a folder made in the output folder first (with a file in it), that
# the job must leave as it was.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(kept "(an earlier program)\n")
file(WRITE ${OUT}/plate.nc "${kept}")
if(FOLDER)
  file(WRITE ${OUT}/${FOLDER}/kept "${kept}")
endif()
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${JOB}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the job ended with success:\n${out}${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "the error lacks: ${EXPECT}\n${out}${err}")
endif()
file(READ ${OUT}/plate.nc text)
if(NOT text STREQUAL kept)
  message(FATAL_ERROR "the earlier program was replaced:\n${text}")
endif()
if(FOLDER)
  file(READ ${OUT}/${FOLDER}/kept text)
  if(NOT text STREQUAL kept)
    message(FATAL_ERROR "the folder ${FOLDER} was not left as it was")
  endif()
endif()
message("${err}")
