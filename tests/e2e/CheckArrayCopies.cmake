# Checks the NC program of the array job (LinuxCNC sample) against the one of
# the Z-level job alone, both read by LinuxCNC's interpreter rs274: the array
# repeats every feed move of the roughing at each other place of its grid,
# through subprogram calls with a local offset of the work origin.
#   cmake -DRS274=<rs274> -DTOOLS=<tool table> -DARRAY=<array program>
#         -DSINGLE=<Z-level program> -DPLACES=<number of places>
#         -DOFFSETS=<x,y/x,y/...> -P CheckArrayCopies.cmake
function(read_moves program var_feeds var_out)
  execute_process(COMMAND ${RS274} -g -t ${TOOLS} ${program}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rs274 refused ${program} (status ${status}):\n${err}")
  endif()
  string(REGEX MATCHALL "(STRAIGHT|ARC)_FEED" feeds "${out}")
  list(LENGTH feeds count)
  set(${var_feeds} ${count} PARENT_SCOPE)
  set(${var_out} "${out}" PARENT_SCOPE)
endfunction()

read_moves(${SINGLE} single single_out)
read_moves(${ARRAY} array array_out)
if(single EQUAL 0)
  message(FATAL_ERROR "the Z-level program has no feed moves")
endif()
math(EXPR expected "${single} * ${PLACES}")
if(NOT array EQUAL expected)
  message(FATAL_ERROR "the array program feeds ${array} moves, not ${PLACES} x ${single} = ${expected}")
endif()

file(READ ${ARRAY} text)
string(REGEX MATCHALL "o1 call" calls "${text}")
list(LENGTH calls call_count)
math(EXPR other_places "${PLACES} - 1")
if(NOT call_count EQUAL other_places)
  message(FATAL_ERROR "${call_count} subprogram calls, not ${other_places}:\n${text}")
endif()
string(REPLACE "/" ";" offsets "${OFFSETS}")
list(LENGTH offsets offset_count)
if(NOT offset_count EQUAL other_places)
  message(FATAL_ERROR "${offset_count} offsets given for ${other_places} places")
endif()
foreach(offset ${offsets})
  string(REPLACE "," ";" xy "${offset}")
  list(GET xy 0 x)
  list(GET xy 1 y)
  if(NOT array_out MATCHES "SET_G92_OFFSET\\(${x}\\.0000, ${y}\\.0000, 0\\.0000")
    message(FATAL_ERROR "no local offset to ${x}, ${y}")
  endif()
endforeach()
# The offset is taken back before the program ends.
string(REGEX MATCHALL "G52 [^\n]*" shifts "${text}")
list(GET shifts -1 last)
if(NOT last MATCHES "^G52 X0 Y0 Z0")
  message(FATAL_ERROR "the local offset is not taken back (last: ${last})")
endif()
message("array program: ${array} feed moves = ${PLACES} x ${single}; ${call_count} calls")
