include(GoogleTest)

# Test programs cost most of the test build, and most of that is the optimiser working through
# expanded assertion macros under the sanitizers. They compile without optimisation (the code under
# test keeps its own flags) and share one precompiled header for GoogleTest and the standard library.
# The same position-independent flag everywhere lets the Qt test programs use that header too.
set(VERIDANE_TEST_COMPILE_OPTIONS $<$<CONFIG:Debug>:-O0> -fPIC)

if(VERIDANE_BUILD_TESTS)
  # Owns the shared header; every test program reuses it. Built with the test programs' flags.
  add_executable(veridane_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch_main.cpp)
  target_link_libraries(veridane_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
  target_compile_options(veridane_test_pch PRIVATE ${VERIDANE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(veridane_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional>
    <map> <memory> <set> <sstream> <stdexcept> <string> <vector>)
endif()

# veridane_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One executable a folder; every TEST becomes its own ctest entry, run in its own process.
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
  # external_samples.h: the one place that finds the external samples or skips without them.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
