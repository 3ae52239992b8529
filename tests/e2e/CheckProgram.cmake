# Checks the NC program a job wrote: the file exists with its "%" lines, holds
# the moves of a toolpath and no operation in error.
#   cmake -DPROGRAM=<NC file> -P CheckProgram.cmake
if(NOT EXISTS ${PROGRAM})
  message(FATAL_ERROR "no ${PROGRAM}")
endif()
file(READ ${PROGRAM} text)
if(NOT text MATCHES "(^|\n)(N[0-9]+ )?%")
  message(FATAL_ERROR "${PROGRAM} has no % line")
endif()
if(NOT text MATCHES "G0?1 ")
  message(FATAL_ERROR "${PROGRAM} has no G01 moves:\n${text}")
endif()
if(text MATCHES "OSHIBKA")
  message(FATAL_ERROR "${PROGRAM} reports an operation in error:\n${text}")
endif()
