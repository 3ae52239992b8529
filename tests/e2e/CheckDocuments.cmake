# Checks the documents the documents job wrote, through their text: the setup
# sheet and the operation sketch as PDF (pdftotext) and SVG text, the XML of
# the process-planning export (merged by its script on the second export) and
# the NC program of the document set.
#   cmake -DOUT=<output folder of the job> -P CheckDocuments.cmake
find_program(PDFTOTEXT pdftotext REQUIRED)
function(pdf_text file var)
  execute_process(COMMAND ${PDFTOTEXT} -layout ${file} - RESULT_VARIABLE status OUTPUT_VARIABLE text)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pdftotext cannot read ${file}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
function(expect_in text what label)
  foreach(item ${what})
    string(FIND "${text}" "${item}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${label} lacks: ${item}\n${text}")
    endif()
  endforeach()
endfunction()

pdf_text(${OUT}/setup-sheet.pdf sheet)
expect_in("${sheet}" "plate;Инструмент;n, об/мин;s, мм/мин;t, мин;Фреза концевая D10 ГОСТ 17025-71 d10;1000;100.0;время обработки, мин;Масса детали" "setup sheet PDF")
# The operation's time is the total time.
if(NOT sheet MATCHES "d10 +1000 +100\\.0 +([0-9]+\\.[0-9][0-9])")
  message(FATAL_ERROR "setup sheet PDF: no operation row\n${sheet}")
endif()
set(time ${CMAKE_MATCH_1})
if(NOT sheet MATCHES "время обработки, мин +${time}")
  message(FATAL_ERROR "setup sheet PDF: the total is not the operation's time ${time}\n${sheet}")
endif()
file(READ ${OUT}/setup-sheet.svg svg)
expect_in("${svg}" ">Инструмент</text>;>время обработки, мин</text>;>${time}</text>;>X</text>;>Y</text>;>Z</text>;<polyline" "setup sheet SVG")

set(sketch "${OUT}/plate/Эскиз 0 (plate).pdf")
pdf_text(${sketch} sketch_text)
expect_in("${sketch_text}" "ПИ;Инструмент;Фреза концевая D10;plate;Ra3,2" "operation sketch PDF")
file(READ "${OUT}/plate/Эскиз 0 (plate).svg" sketch_svg)
expect_in("${sketch_svg}" ">ПИ</text>;>Wz</text>;>Ra3,2</text>" "operation sketch SVG")

file(READ ${OUT}/plate.xml xml)
expect_in("${xml}" "<?xml;<machining source=\"plan\">;<tool position=\"1\"/>;<mode spindle=\"1000\" feed=\"100\"/>;</machining>" "export XML")
file(READ ${OUT}/plate/plate.nc program)
expect_in("${program}" "O0001;M30" "NC program of the document set")
if(NOT EXISTS ${OUT}/plate/plate.m3d)
  message(FATAL_ERROR "the document set lacks the part model")
endif()

# The operation sketch from the plan tree's popup.
pdf_text(${OUT}/sketch.pdf popup_sketch)
expect_in("${popup_sketch}" "ПИ;Инструмент;Фреза концевая D10;plate" "popup sketch PDF")
file(READ ${OUT}/sketch.svg popup_sketch_svg)
expect_in("${popup_sketch_svg}" ">ПИ</text>;>Wz</text>" "popup sketch SVG")
# The operation's result model and the simulation's stock: STEP files with
# one solid each (the job reads them back as one body).
foreach(model zlevel-result simulation-stock)
  file(READ ${OUT}/${model}.step result)
  expect_in("${result}" "ISO-10303-21;;MANIFOLD_SOLID_BREP;END-ISO-10303-21;" "${model} STEP")
  string(REGEX MATCHALL "MANIFOLD_SOLID_BREP" solids "${result}")
  list(LENGTH solids solid_count)
  if(NOT solid_count EQUAL 1)
    message(FATAL_ERROR "${model} STEP: ${solid_count} solids")
  endif()
endforeach()
