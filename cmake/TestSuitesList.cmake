# Run after a test binary is built (see TestSuites.cmake): asks the binary for
# its tests and writes one add_test per suite into OUTPUT_FILE.
# In: TEST_EXECUTABLE, TEST_PREFIX, PROPERTIES_FILE (the tests' properties as
# set_tests_properties takes them), OUTPUT_FILE.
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
    "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n")
  if(NOT props STREQUAL "")
    string(APPEND out "set_tests_properties([=[${name}]=] PROPERTIES${props})\n")
  endif()
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()
file(WRITE "${OUTPUT_FILE}" "${out}")
