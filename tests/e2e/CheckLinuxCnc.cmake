# Runs a job with the LinuxCNC sample postprocessor in place of the one the
# job chooses, then has LinuxCNC's own interpreter read every NC program the
# job wrote: each must be read to its end without an error.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> -DRS274=<rs274>
#         -DTOOLS=<tool table> -P CheckLinuxCnc.cmake
# Or only the reading of a program another test wrote (<folder>: rs274's home):
#   cmake -DPROGRAM=<NC program> -DOUT=<folder> -DRS274=<rs274> -DTOOLS=<tool table> -P CheckLinuxCnc.cmake
include(${CMAKE_CURRENT_LIST_DIR}/RunRs274.cmake)

# rs274 reads the program to its end without an error, with feed moves in it.
function(check_read program home)
  run_rs274(${program} ${home} read_status read_out read_err)
  file(READ ${program} text)
  if(NOT read_status EQUAL 0)
    message(FATAL_ERROR "rs274 refused ${program} (status ${read_status}):\n${read_err}\n${text}")
  endif()
  foreach(call "STRAIGHT_FEED" "PROGRAM_END")
    if(NOT read_out MATCHES "${call}")
      message(FATAL_ERROR "rs274 read no ${call} in ${program}:\n${read_out}${read_err}\n${text}")
    endif()
  endforeach()
  message("${program}: read by rs274 to its end")
endfunction()

if(DEFINED PROGRAM)
  if(NOT EXISTS ${PROGRAM})
    message(FATAL_ERROR "no program ${PROGRAM}")
  endif()
  file(REMOVE_RECURSE ${OUT})
  check_read(${PROGRAM} ${OUT})
  return()
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(READ ${JOB} job)
set(choice "panel set \"Система ЗАВЕК\" ")
string(FIND "${job}" "${choice}" at)
if(at LESS 0)
  message(FATAL_ERROR "${JOB} chooses no postprocessor")
endif()
string(REGEX REPLACE "(panel set \"Система ЗАВЕК\" )[^\n]*" "\\1LinuxCNC" job "${job}")
get_filename_component(name ${JOB} NAME_WE)
set(linuxcnc_job ${OUT}/${name}-linuxcnc.job)
file(WRITE ${linuxcnc_job} "${job}")

execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${linuxcnc_job}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}:\n${out}${err}")
endif()

# The programs the job saved: the answers to its file dialogs in ${OUT}.
string(REGEX MATCHALL "\nfile \\\${OUT}/[^ \n]+" saved "\n${job}")
if(NOT saved)
  message(FATAL_ERROR "${JOB} saves no NC program")
endif()
foreach(step ${saved})
  string(REGEX REPLACE "\nfile \\\${OUT}/" "" program "${step}")
  set(program ${OUT}/${program})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "the job wrote no ${program}:\n${out}${err}")
  endif()
  check_read(${program} ${OUT})
endforeach()
