# SPDX-License-Identifier: GPL-3.0-or-later
# Leaks of system libraries, for the tests and the programs they start.
set(VORN_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/lsan.supp)

# Under scripts/test ctest runs more tests at once than there are CPUs, with a
# resource file that has a "cpus" slot per CPU: each test takes one of them
# (RESOURCE_GROUPS cpus:1) but for the WAITS ones, which leave the CPUs to the
# others while they wait. Without the resource file (plain ctest -jN) the
# groups are not looked at.
set(VORN_CPU_SLOT "cpus:1")

# vorn_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI] [WAITS]
#               [LABELS <labels...>] [FUNCTIONS <functions...>])
# One test executable per test file. GUI tests run on Qt's offscreen platform.
# A test exits with 77 to say it was skipped (no root, no X server, ...).
# WAITS: nearly all of its time the test waits (for a recorder's minute),
# so it takes no CPU slot.
# FUNCTIONS: one CTest test per test function, <name>.<function>, for files
# whose functions each wait long (on the kernel, on a clock) and so run side
# by side; <name>.functions fails when the executable has a function the
# list leaves out, or the list one it does not have. <name>_TESTS holds the
# names of the tests made, for the caller's properties.
function(vorn_add_test)
  cmake_parse_arguments(T "GUI;WAITS" "NAME" "SOURCES;LIBS;LABELS;FUNCTIONS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  set(tests)
  set(check)
  if(T_FUNCTIONS)
    foreach(f IN LISTS T_FUNCTIONS)
      add_test(NAME ${T_NAME}.${f} COMMAND ${T_NAME} ${f})
      list(APPEND tests ${T_NAME}.${f})
    endforeach()
    string(REPLACE ";" "," listed "${T_FUNCTIONS}")
    add_test(NAME ${T_NAME}.functions
             COMMAND ${CMAKE_COMMAND} -DTEST=$<TARGET_FILE:${T_NAME}> -DLISTED=${listed}
                     -P ${PROJECT_SOURCE_DIR}/cmake/VornTestFunctions.cmake)
    set(check ${T_NAME}.functions)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    list(APPEND tests ${T_NAME})
  endif()
  set(env "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      "LSAN_OPTIONS=suppressions=${VORN_LSAN_SUPPRESSIONS}:print_suppressions=0")
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_WAITS)
    set(busy ${check})
  else()
    set(busy ${tests} ${check})
  endif()
  list(APPEND tests ${check})
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${env}" TIMEOUT 600)
  if(busy)
    set_tests_properties(${busy} PROPERTIES RESOURCE_GROUPS ${VORN_CPU_SLOT})
  endif()
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  set(${T_NAME}_TESTS ${tests} PARENT_SCOPE)
endfunction()
