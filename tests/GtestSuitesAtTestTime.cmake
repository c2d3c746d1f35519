# Run by ctest when it reads the tests (GtestSuites.cmake writes the values
# above the include): lists the program's suites and adds one test per suite,
# and one per test that must run alone.

set(list_command ${emulator} "${program}" --gtest_list_tests)
execute_process(COMMAND ${list_command} WORKING_DIRECTORY "${directory}" TIMEOUT 60
  RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_QUIET)
if(NOT listed EQUAL 0)
  # A failing test that shows why, in place of tests ctest cannot know.
  get_filename_component(name "${program}" NAME)
  add_test("${name}.LIST_FAILED" ${list_command})
  set_tests_properties("${name}.LIST_FAILED" PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  return()
endif()

# Negative gtest filters: a suite's process leaves out the tests that run
# alone and those excluded here; a test that runs alone, only the latter.
set(outside "")
if(DEFINED ENV{OVRA_GTEST_EXCLUDE} AND NOT "$ENV{OVRA_GTEST_EXCLUDE}" STREQUAL "")
  string(REPLACE ":" ";" outside "$ENV{OVRA_GTEST_EXCLUDE}")
endif()
set(negative_alone "")
if(outside)
  string(JOIN ":" negative_alone ${outside})
  set(negative_alone "-${negative_alone}")
endif()
set(negative "")
if(alone OR outside)
  string(JOIN ":" negative ${alone} ${outside})
  set(negative "-${negative}")
endif()

# --gtest_list_tests: "Suite." (a comment may follow) at the line's start,
# then "  Test" (a comment may follow) for each of its tests.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

foreach(test IN LISTS alone)
  string(REGEX REPLACE "\\.[^.]*$" "" suite "${test}")
  if(DEFINED count_${suite})
    math(EXPR count_${suite} "${count_${suite}} - 1")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  if(count_${suite} LESS 1)
    continue()
  endif()
  set(name "${suite}.*")
  add_test("${name}" ${emulator} "${program}" "--gtest_filter=${suite}.*${negative}")
  # A suite's process may take as long as four of its tests.
  set(tests ${count_${suite}})
  if(tests GREATER 4)
    set(tests 4)
  endif()
  math(EXPR suite_timeout "${timeout} * ${tests}")
  set_tests_properties("${name}" PROPERTIES LABELS "${labels}" TIMEOUT ${suite_timeout}
    ENVIRONMENT "${environment}" WORKING_DIRECTORY "${directory}")
endforeach()

foreach(test IN LISTS alone)
  add_test("${test}" ${emulator} "${program}" "--gtest_filter=${test}${negative_alone}")
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    ENVIRONMENT "${environment}" WORKING_DIRECTORY "${directory}")
endforeach()
