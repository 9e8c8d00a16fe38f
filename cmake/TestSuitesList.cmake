# Run after a test binary is built (see TestSuites.cmake): asks the binary for
# its tests and writes one add_test per suite into OUTPUT_FILE.
# In: TEST_EXECUTABLE, TEST_PREFIX, PROPERTIES_FILE (the tests' properties as
# set_tests_properties takes them), SLOW_FILE (the suites that have a
# time-out of their own), OUTPUT_FILE. Every suite's time-out is the
# variable brevant_suite_timeout of the file that includes the list.
# A script starts with every policy old; the project's are the ones meant.
cmake_policy(VERSION 3.25)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

# A suite line starts at column 0 and ends with a dot, optionally followed by
# a comment on its type parameter; the test lines below it are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

file(READ "${PROPERTIES_FILE}" props)
set(out "")
foreach(suite IN LISTS suites)
  set(name "${TEST_PREFIX}${suite}")
  string(APPEND out
    "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
    "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT \${brevant_suite_timeout}${props})\n")
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()
# A time-out for a suite renamed or gone would silently hold for none.
file(READ "${SLOW_FILE}" slow)
foreach(suite IN LISTS slow)
  if(NOT suite IN_LIST suites)
    message(FATAL_ERROR "${TEST_EXECUTABLE} has no suite ${suite}, which has a time-out of its own")
  endif()
endforeach()
file(WRITE "${OUTPUT_FILE}" "${out}")
