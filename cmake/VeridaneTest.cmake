include(GoogleTest)

# veridane_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One executable a folder; every TEST becomes its own ctest entry, run in its own process.
function(veridane_add_gtest name)
  if(NOT VERIDANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VERIDANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VERIDANE_EXTERNAL_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures/external")
  # external_samples.h: the one place that finds the external samples or skips without them.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing/samples)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
