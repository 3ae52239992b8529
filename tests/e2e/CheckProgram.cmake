# Checks the NC program a job wrote: the file exists, opens and closes with
# its "%" lines, holds the moves of a toolpath and no operation in error.
#   cmake -DPROGRAM=<NC file> -P CheckProgram.cmake
if(NOT EXISTS ${PROGRAM})
  message(FATAL_ERROR "no ${PROGRAM}")
endif()
file(READ ${PROGRAM} text)
# "%" opens the program on its own line, unnumbered, and closes it the same way.
if(NOT text MATCHES "^%\r?\n" OR NOT text MATCHES "\n%\r?\n$")
  message(FATAL_ERROR "${PROGRAM} does not open and close with a % line:\n${text}")
endif()
if(text MATCHES "N[0-9]+ +%")
  message(FATAL_ERROR "${PROGRAM} numbers a % line:\n${text}")
endif()
if(NOT text MATCHES "G0?1 ")
  message(FATAL_ERROR "${PROGRAM} has no G01 moves:\n${text}")
endif()
if(text MATCHES "OSHIBKA")
  message(FATAL_ERROR "${PROGRAM} reports an operation in error:\n${text}")
endif()
