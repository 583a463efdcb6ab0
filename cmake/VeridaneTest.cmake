# Test programs cost most of the test build, and most of that is the optimiser working through
# expanded assertion macros under the sanitizers. They compile without optimisation (the code under
# test keeps its own flags) and share one precompiled header for GoogleTest and the standard library.
# The same position-independent flag everywhere lets the Qt test programs use that header too.
set(VERIDANE_TEST_COMPILE_OPTIONS $<IF:$<CONFIG:Debug>,-O0,-O1> -fPIC)

# The test programs that record and re-check whole clips of 100 MB and more, or encode with ffmpeg:
# under the sanitizers they cost most of the test run. test.sh builds them without the sanitizers,
# optimised, in a second small tree (only these programs and the libraries they link: the target
# veridane_unsanitized_tests) and the sanitized tree runs them from there. The libraries keep their
# sanitized coverage through the unit programs and the fuzz replays; a listed program still builds
# sanitized on request (its target, left out of "all").
set(VERIDANE_UNSANITIZED_TEST_PROGRAMS
  writer_avci_layout_tests
  writer_engine_output_tests
  writer_handover_bytes_tests
  writer_clip_truncation_tests
  writer_ffmpeg_sd_tests
  writer_ffmpeg_hd_tests
  writer_avci_sizes_tests
  writer_volume_clips_tests
  writer_volume_sweep_tests
  writer_stream_umid_tests
  e2e_other_writers_tests
  e2e_writer_rewrap_tests
  e2e_ffmpeg_d10_rewrap_tests)
# Their tests that stay sanitized (VERIDANE_KEEP_SANITIZED_<program>): they count the sanitizer's heap.
set(VERIDANE_KEEP_SANITIZED_e2e_writer_rewrap_tests WriterRewrap.AHundredChecksLeaveNoThreadHandleOrMemoryBehind)
# The tree that holds them, set by test.sh; without it every program builds and runs sanitized here.
set(VERIDANE_UNSANITIZED_TEST_DIR "" CACHE PATH "Build tree of the test programs run without sanitizers")

if(VERIDANE_BUILD_TESTS)
  # Owns the shared header; every test program reuses it. Built with the test programs' flags.
  add_executable(veridane_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch_main.cpp)
  target_link_libraries(veridane_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
  target_compile_options(veridane_test_pch PRIVATE ${VERIDANE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(veridane_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional>
    <map> <memory> <set> <sstream> <stdexcept> <string> <vector>)
  add_custom_target(veridane_unsanitized_tests)
endif()

# Tests that must not share a process with the rest of their suite (VERIDANE_OWN_PROCESS_<program>):
# they count the process's threads, handles or heap, or change what the process is.
set(VERIDANE_OWN_PROCESS_e2e_writer_rewrap_tests ${VERIDANE_KEEP_SANITIZED_e2e_writer_rewrap_tests})
# Each operation of the kill sweep takes a while: one entry each, so that ctest runs them side by side.
set(VERIDANE_OWN_PROCESS_writer_volume_sweep_tests Operations/KillSweep.*)
# Qt keeps the stored settings and the installed translators for the life of the process.
set(VERIDANE_OWN_PROCESS_vdnreport_test VDNReportDialog.*)
set(VERIDANE_OWN_PROCESS_vdni18n_test Translations.*)

# veridane_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One executable a folder. Each suite becomes one ctest entry and runs in one process: a process
# start under the sanitizers costs more than most tests, and the reset hooks keep the process-wide
# state of one test from the next.
function(veridane_add_gtest name)
  if(NOT VERIDANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${VERIDANE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM veridane_test_pch)
  target_compile_definitions(${name} PRIVATE
    VERIDANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VERIDANE_EXTERNAL_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures/external")
  if(name IN_LIST VERIDANE_UNSANITIZED_TEST_PROGRAMS)
    add_dependencies(veridane_unsanitized_tests ${name})
    if(VERIDANE_SANITIZE AND VERIDANE_UNSANITIZED_TEST_DIR)
      _veridane_discover_unsanitized(${name})
      return()
    endif()
  endif()
  _veridane_register_suites(${name} ${name} "$<TARGET_FILE:${name}>" "" "${VERIDANE_OWN_PROCESS_${name}}")
endfunction()

# Registers a listed program's tests from the unsanitized tree (same folder there), and the tests
# it keeps sanitized from this tree's own build of it, which is otherwise left out of "all".
function(_veridane_discover_unsanitized name)
  file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(unsanitized ${VERIDANE_UNSANITIZED_TEST_DIR}/${folder}/${name})
  set(kept ${VERIDANE_KEEP_SANITIZED_${name}})
  string(JOIN ":" kept_filter ${kept})
  set(filter)
  if(kept)
    set(filter "-${kept_filter}")
    _veridane_register_suites(${name} ${name} "$<TARGET_FILE:${name}>" "${kept_filter}" "${kept}")
  else()
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  _veridane_register_suites(${name}_unsanitized ${name} "${unsanitized}" "${filter}" "${VERIDANE_OWN_PROCESS_${name}}")
endfunction()

# Like gtest_discover_tests in its PRE_TEST mode: ctest lists the program's tests again whenever the
# program is newer than the list, and writes the entries through VeridaneSuiteTests.cmake.
function(_veridane_register_suites key program executable filter own_process)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${key}")
  set(tests_file "${base}_suites.cmake")
  string(CONCAT content
    "if(EXISTS \"${executable}\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR NOT \"${tests_file}\" IS_NEWER_THAN \"${executable}\"\n"
    "     OR NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${VERIDANE_SUITE_TESTS_SCRIPT}\")\n"
    "    veridane_write_suite_tests(TARGET [==[${key}]==] PROGRAM [==[${program}]==] EXECUTABLE [==[${executable}]==]\n"
    "      FILTER [==[${filter}]==] OWN_PROCESS [==[${own_process}]==] TIMEOUT 60\n"
    "      ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==] CTEST_FILE [==[${tests_file}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${key}_NOT_BUILT ${key}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
set(VERIDANE_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VeridaneSuiteTests.cmake)
