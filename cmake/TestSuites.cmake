# One CTest test per GoogleTest suite rather than per test. The sanitized test
# binaries take most of a second to start, so a process per test spent most of
# the run starting processes; a suite's tests now share one. A failure still
# names its test: GoogleTest prints each failed test (--gtest_brief=1 keeps the
# passing ones quiet), and a crash shows the test it happened in.
#
# brevant_suite_tests(target [PREFIX p] [PROPERTIES k v ...]): after each build
# of target, lists its tests and writes one add_test per suite, named p plus
# the suite, into a file that CTest includes.
function(brevant_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "PROPERTIES")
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
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_PREFIX=${arg_PREFIX}"
      -D "PROPERTIES_FILE=${props_file}"
      -D "OUTPUT_FILE=${list_file}"
      -P "${CMAKE_SOURCE_DIR}/cmake/TestSuitesList.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
