# The stock set on the setup panel's table page (stock_table_page.job): the
# shape sized in the grid and turned a quarter about Z covers the plate as
# the fitted box did, 2 mm over it and 25 mm high, before and after the part
# is saved and opened again; the reopened plan writes the same program.
#   cmake -DZAVEK=<program> -DJOB=<job file> -DOUT=<output folder> -P CheckStockPage.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${ZAVEK} --batch --out ${OUT} ${JOB}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zavek ended with status ${status}:\n${out}${err}")
endif()
if(out MATCHES "Ошибка")
  message(FATAL_ERROR "the job reported an error:\n${out}")
endif()
# The stock's faces in the view (world coordinates, the NC origin at Z 20):
# its bottom at Z -3 and its top at Z 22 over the plate's 100 x 80, once after
# the panel and once after the reopened part's panel.
set(stock "colour 0xBEC8AA, transparency 0.5, visible, box")
foreach(face "0.000 0.000 -3.000 .. 100.000 80.000 -3.000" "0.000 0.000 22.000 .. 100.000 80.000 22.000")
  string(REGEX MATCHALL "${stock} ${face}" found "${out}")
  list(LENGTH found count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the stock face ${face} is shown ${count} time(s), not twice:\n${out}")
  endif()
endforeach()
file(READ ${OUT}/plate.nc first)
file(READ ${OUT}/plate-reopened.nc again)
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the reopened plan wrote another program:\n${again}")
endif()
set(PROGRAM ${OUT}/plate.nc)
include(${CMAKE_CURRENT_LIST_DIR}/CheckProgram.cmake)
