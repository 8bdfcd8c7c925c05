# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DTEST=<executable> -DLISTED=<f1,f2,...> -P VornTestFunctions.cmake
# Fails unless the QtTest executable's test functions (its -functions
# answer) are exactly the ones listed, in any order.
cmake_policy(SET CMP0007 NEW)
execute_process(COMMAND ${TEST} -functions RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST} -functions exited with ${rc}: ${err}")
endif()
string(REGEX REPLACE "\\(\\)" "" out "${out}")
string(REGEX REPLACE "[ \t\r]*\n" ";" have "${out}")
list(FILTER have EXCLUDE REGEX "^$")
string(REPLACE "," ";" listed "${LISTED}")
list(SORT have)
list(SORT listed)
if(NOT have STREQUAL listed)
  message(FATAL_ERROR "${TEST} has the functions\n  ${have}\nbut the tests made are for\n"
                      "  ${listed}\nName each function in FUNCTIONS of vorn_add_test.")
endif()
message(STATUS "${TEST}: every function has its test")
