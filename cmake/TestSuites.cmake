# One CTest test per GoogleTest suite rather than per test. The sanitized test
# binaries take most of a second to start, so a process per test spent most of
# the run starting processes; a suite's tests now share one. A failure still
# names its test: GoogleTest prints each failed test (--gtest_brief=1 keeps the
# passing ones quiet), and a crash shows the test it happened in.
#
# brevant_suite_tests(target [PREFIX p] [TIMEOUT seconds]
#                     [SLOW_SUITES suite seconds ...] [PROPERTIES k v ...]):
# after each build of target, lists its tests and writes one add_test per
# suite, named p plus the suite, into a file that CTest includes.
#
# Every suite gets a time-out, so that a test that hangs fails in minutes and
# names its suite instead of holding CI to its own limit: TIMEOUT seconds for
# each suite, or the seconds given for it in SLOW_SUITES.
function(brevant_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT" "SLOW_SUITES;PROPERTIES")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "brevant_suite_tests(${target}): a TIMEOUT is needed")
  endif()
  list(LENGTH arg_SLOW_SUITES slow_count)
  math(EXPR slow_odd "${slow_count} % 2")
  if(slow_odd)
    message(FATAL_ERROR "brevant_suite_tests(${target}): SLOW_SUITES takes pairs of a suite and its seconds")
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # The properties go through a file: a list on a custom command's line would
  # be split into arguments.
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_props.txt")
  set(props "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND props " [=[${p}]=]")
  endforeach()
  file(WRITE "${props_file}" "${props}")
  # The time-outs are the included file's, so that a change of the table
  # holds from the next configure on, built again or not; the slow suites'
  # names go to the list's maker, which holds them to the suites there are.
  set(slow_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_slow.txt")
  set(slow_names "")
  set(slow_timeouts "")
  while(arg_SLOW_SUITES)
    list(POP_FRONT arg_SLOW_SUITES suite seconds)
    list(APPEND slow_names "${suite}")
    string(APPEND slow_timeouts "  set_tests_properties([=[${arg_PREFIX}${suite}]=] PROPERTIES TIMEOUT ${seconds})\n")
  endwhile()
  file(WRITE "${slow_file}" "${slow_names}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_PREFIX=${arg_PREFIX}"
      -D "PROPERTIES_FILE=${props_file}"
      -D "SLOW_FILE=${slow_file}"
      -D "OUTPUT_FILE=${list_file}"
      -P "${CMAKE_SOURCE_DIR}/cmake/TestSuitesList.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n"
    "  set(brevant_suite_timeout ${arg_TIMEOUT})\n"
    "  include(\"${list_file}\")\n"
    "${slow_timeouts}"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
