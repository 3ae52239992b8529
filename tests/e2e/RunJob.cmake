# Runs zavek on a job and checks its exit status and the key lines of its output.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> -P RunJob.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${JOB}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}")
endif()
foreach(expected
    "opened .*/examples/parts/plate.m3d"
    "add-in: .*libZavek_Mill.so \\(loaded, connected\\)"
    "saved ${OUT}/plate.m3d"
    "body 1 \"plate\": faces 22 \\(ids 1..22\\), volume 140236.6"
    "box 0.000 0.000 0.000 .. 100.000 80.000 20.000"
    "storage: [0-9]+ item"
    "job done")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the output lacks: ${expected}")
  endif()
endforeach()
if(NOT EXISTS ${OUT}/plate.m3d)
  message(FATAL_ERROR "no ${OUT}/plate.m3d")
endif()
