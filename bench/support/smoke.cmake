# The smoke run of one benchmark program: cmake -DBENCH=path/to/bench_NAME -P smoke.cmake, with
# RH_BENCH_SMOKE=1 in the environment (the test sets it). Passes when the program exits with 0 and printed
# at least one "@figure" row; no timing is judged.
if(NOT BENCH)
  message(FATAL_ERROR "smoke.cmake needs -DBENCH=<program>")
endif()
execute_process(COMMAND ${BENCH} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "@figure\t[^\n]*" rows "${out}")
list(LENGTH rows n)
if(NOT rc EQUAL 0 OR n EQUAL 0)
  message("${out}")
  message("${err}")
  message(FATAL_ERROR "${BENCH} did not run to its report (exit ${rc}, ${n} figure rows)")
endif()
foreach(r ${rows})
  string(REPLACE "\t" "  " r "${r}")
  message("${r}")
endforeach()
