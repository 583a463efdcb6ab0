# Run by ctest before the tests (see veridane_add_gtest): lists a test program's tests and writes
# one ctest entry per suite, "program:Suite.*", which runs the suite's tests in one process. Tests
# named in OWN_PROCESS ("Suite.Test", or "Suite.*" for a whole suite) keep an entry "Suite.Test"
# and a process of their own.
#
# A suite's entry is not marked skipped by gtest's "[  SKIPPED ]" line, since one skipped test must
# not hide another's failure; test.sh counts the skipped tests from the log instead.

function(veridane_write_suite_tests)
  cmake_parse_arguments(ARG "" "TARGET;PROGRAM;EXECUTABLE;FILTER;CTEST_FILE;TIMEOUT" "OWN_PROCESS;ENVIRONMENT" ${ARGN})
  set(list_args --gtest_list_tests)
  if(ARG_FILTER)
    list(APPEND list_args "--gtest_filter=${ARG_FILTER}")
  endif()
  execute_process(COMMAND "${ARG_EXECUTABLE}" ${list_args}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    TIMEOUT ${ARG_TIMEOUT}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(WRITE "${ARG_CTEST_FILE}" "add_test([==[${ARG_TARGET}_LIST_FAILED]==] [==[${ARG_EXECUTABLE}]==] --gtest_list_tests)\n")
    return()
  endif()

  # "Suite." opens a suite and "  Test" names one of its tests; either may end in a "  # ..." note
  # (type or value parameters).
  set(suites)
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      set(tests_${key})
    elseif(line MATCHES "^  ([^ ]+)$")
      list(APPEND tests_${key} "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()

  string(JOIN ";" environment ${ARG_ENVIRONMENT})
  set(out "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(shared)
    foreach(test IN LISTS tests_${key})
      # list(FIND), since ctest reads this file under policies that predate IN_LIST.
      list(FIND ARG_OWN_PROCESS "${test}" own_test)
      list(FIND ARG_OWN_PROCESS "${suite}.*" own_suite)
      if(own_test GREATER -1 OR own_suite GREATER -1)
        string(APPEND out
          "add_test([==[${test}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${test}]==])\n"
          "set_tests_properties([==[${test}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] ENVIRONMENT [==[${environment}]==])\n")
      else()
        list(APPEND shared "${test}")
      endif()
    endforeach()
    if(shared)
      string(JOIN ":" filter ${shared})
      set(name "${ARG_PROGRAM}:${suite}.*")
      string(APPEND out
        "add_test([==[${name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
    endif()
  endforeach()
  file(WRITE "${ARG_CTEST_FILE}" "${out}")
endfunction()
