# run_rs274(<program> <home> <status var> <output var> <error var>): LinuxCNC's
# interpreter ${RS274} reads an NC program with the tool table ${TOOLS} and
# prints its canonical calls (-g); it runs in <home>. rs274 keeps its tool
# data in a file it truncates and maps in its home folder ($HOME/.tool.mmap):
# runs sharing a home (checks run side by side) crash each other with a bus
# error, so each check gives its runs a home of their own.
function(run_rs274 program home status_var out_var err_var)
  file(MAKE_DIRECTORY ${home})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} ${RS274} -g -t ${TOOLS} ${program}
                  WORKING_DIRECTORY ${home}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${err_var} "${err}" PARENT_SCOPE)
endfunction()
