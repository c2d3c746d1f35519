# One ctest test per gtest suite: the tests of a suite run in one process.
#
# Under a sanitizer or an emulator, starting a test program costs 0.07 to
# 0.13 s before its first test (the sanitizer's shadow memory, the emulator's
# translation of the loader), more than most tests take; the sanitizer and
# i386 presets run some 1,500 tests each. Run suite by suite they start about
# 270 processes instead. The default preset keeps a process per test, so a
# test that passes only after its neighbours still fails there.
#
# The suites are listed when ctest starts (the program's --gtest_list_tests,
# through the emulator where there is one), like gtest_discover_tests'
# PRE_TEST mode. A suite's test is named "<suite>.*"; tests named in ALONE
# keep a process of their own (a test of what happens on first use in a
# process). OVRA_GTEST_EXCLUDE in ctest's environment, a gtest filter of
# tests that cannot run here (A.b:C.*), is left out of every process.
#
#   ovra_add_gtest_suites(<target> LABELS <labels> TIMEOUT <s per test> [ALONE <suite.test>...])
option(OVRA_TEST_SUITES "Run the tests of each gtest suite in one process" OFF)

function(ovra_add_gtest_suites target)
  cmake_parse_arguments(S "" "TIMEOUT" "LABELS;ALONE" ${ARGN})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(JOIN ";" labels ${S_LABELS})
  string(JOIN ";" environment ${OVRA_TEST_ENV})
  file(GENERATE OUTPUT "${script}" CONTENT "\
set(program [==[$<TARGET_FILE:${target}>]==])
set(emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(alone [==[${S_ALONE}]==])
set(labels [==[${labels}]==])
set(environment [==[${environment}]==])
set(timeout ${S_TIMEOUT})
set(directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GtestSuitesAtTestTime.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
