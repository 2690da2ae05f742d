# How a test is registered (tests/README.md says where each kind lives):
#   trevalo_add_test(NAME SOURCES... [LIBS libs...] [WOW64 FILTER] [LONG])
#       one GoogleTest program, run by CTest under the verdict
#       (tests/support/verdict.py) and, in the cross build, under Wine.
#       WOW64 names the program's cases (a --gtest_filter pattern) of the
#       32-bit stage: they run as NAME_wow64, label wow64; NAME runs the rest.
#       LONG gives it the long time limit.
#   trevalo_test_properties(NAME PROPERTY VALUE)
#       a property of NAME and, where there is one, of NAME_wow64.
#   trevalo_long_test(NAME...)
#       the long time limit, for a test added with add_test (a script).
#   trevalo_time_limits()
#       at the end of every folder that adds tests: the short limit for each
#       of its tests that has none yet.
# Time limits end a hang; they do not time a test. A correct test passes
# with every core of the machine busy (another full run beside it), so a
# limit is many times what the test takes on an idle machine: short, 2
# minutes, for a test that takes under 12 s there; long, 10 minutes, for
# the rest (the longest takes about a minute). The verdict kills a program
# at its limit, times TREVALO_TIME_SCALE where the emulated 32-bit stage
# sets it, and says what it was in; tools/session/ctest-run.sh prints the
# test that came nearest its limit in every run, so a test outgrowing its
# class shows. CMake sets a test's properties only in the folder that added
# it, so each folder gives its own.

# The test programs' main: a run with a skipped test and no failure exits 77,
# and every run ends with a closing record of what it ran.
add_library(trevalo_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(trevalo_test_main PUBLIC GTest::gtest)
set(TREVALO_SKIP_CODE 77)

# Every test program runs under the verdict, which passes it only when its
# closing record says it ran tests to their end, none failing, and its exit
# code agrees (through Wine in the cross build).
set(TREVALO_VERDICT "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tests/support/verdict.py")

set(TREVALO_SHORT_LIMIT 120)
set(TREVALO_LONG_LIMIT 600)
# CTest's own time-out stands behind the verdict's, in case the verdict
# itself hangs: beyond the largest scale (the emulated stage's 10) and a
# minute.
set(TREVALO_BACKSTOP_FACTOR 11)

# The time limit of TEST, in seconds.
function(trevalo_time_limit test seconds)
  get_test_property(${test} ENVIRONMENT environment)
  if(environment MATCHES "TREVALO_TIME_LIMIT=")
    message(FATAL_ERROR "trevalo_time_limit: ${test} has a time limit already")
  endif()
  math(EXPR backstop "${seconds} * ${TREVALO_BACKSTOP_FACTOR} + 60")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TREVALO_TIME_LIMIT=${seconds})
  set_property(TEST ${test} PROPERTY TIMEOUT ${backstop})
endfunction()

function(trevalo_add_test name)
  cmake_parse_arguments(T "LONG" "WOW64" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} trevalo_test_main)
  set(run ${TREVALO_VERDICT} gtest ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  if(T_WOW64)
    add_test(NAME ${name} COMMAND ${run} --gtest_filter=-${T_WOW64})
    add_test(NAME ${name}_wow64 COMMAND ${run} --gtest_filter=${T_WOW64})
    set_tests_properties(${name}_wow64 PROPERTIES SKIP_RETURN_CODE ${TREVALO_SKIP_CODE} LABELS wow64)
  else()
    add_test(NAME ${name} COMMAND ${run})
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${TREVALO_SKIP_CODE})
  if(T_LONG)
    trevalo_long_test(${name})
  endif()
endfunction()

function(trevalo_test_properties name property value)
  set(tests ${name})
  if(TEST ${name}_wow64)
    list(APPEND tests ${name}_wow64)
  endif()
  set_tests_properties(${tests} PROPERTIES ${property} "${value}")
endfunction()

function(trevalo_long_test)
  foreach(name IN LISTS ARGN)
    trevalo_time_limit(${name} ${TREVALO_LONG_LIMIT})
    if(TEST ${name}_wow64)
      trevalo_time_limit(${name}_wow64 ${TREVALO_LONG_LIMIT})
    endif()
  endforeach()
endfunction()

function(trevalo_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment MATCHES "TREVALO_TIME_LIMIT=")
      trevalo_time_limit(${test} ${TREVALO_SHORT_LIMIT})
    endif()
  endforeach()
endfunction()
