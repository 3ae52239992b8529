# A save on a disk that fills up: the example part, saved once as a part
# document, is opened again by a job run whose files may not grow past a few
# kilobytes (ulimit -f; SIGXFSZ ignored, so writes fail as on a full disk) and
# saved as STEP over an earlier file. The job must fail on that step naming
# the file, and the earlier file must be left as it was, with nothing beside it.
#   cmake -DZAVEK=<program> -DOUT=<output folder> -P ExpectFullDiskSave.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/make.job "open \${STAGE}/examples/parts/plate.step\nsave \${OUT}/plate.m3d\nclose nosave\n")
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${OUT}/make.job
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the part document could not be made:\n${out}${err}")
endif()
set(kept "(an earlier STEP file)\n")
file(WRITE ${OUT}/plate.step "${kept}")
file(WRITE ${OUT}/full.job "open \${OUT}/plate.m3d\nsave \${OUT}/plate.step\nclose nosave\n")
file(GLOB before RELATIVE ${OUT} ${OUT}/*)
execute_process(COMMAND /bin/sh -c "ulimit -f 8 && trap '' XFSZ && exec \"$0\" --batch --out \"$1\" \"$1/full.job\""
                        ${ZAVEK} ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the job ended with success:\n${out}${err}")
endif()
if(NOT err MATCHES "full.job:2: the document was not saved: cannot write '${OUT}/plate.step'")
  message(FATAL_ERROR "the error does not name the save and its file:\n${out}${err}")
endif()
file(READ ${OUT}/plate.step text)
if(NOT text STREQUAL kept)
  message(FATAL_ERROR "the earlier STEP file was replaced:\n${text}")
endif()
file(GLOB after RELATIVE ${OUT} ${OUT}/*)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "files were left beside it: ${after} (before: ${before})")
endif()
message("${out}${err}")
