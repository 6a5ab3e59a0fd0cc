# Registers a test program's GoogleTest suites with CTest, one CTest test per suite, when CTest
# starts (a test program's CTest file includes this through orvale_add_tests).
#
# One process per suite rather than per test case: a sanitized test program's start and end
# (the loader, the sanitizers' set-up, LeakSanitizer's scan) cost far more than most of its
# cases, and a suite's cases share a fixture and are written to run one after another in one
# process, as GoogleTest runs them. Suites stay apart from each other, so a process-wide
# singleton one suite sets up cannot leak into another. Every case still runs and a failing
# case names itself in the suite's output.
#
# Expects: ORVALE_SUITES_PROGRAM (the test program), ORVALE_SUITES_FILE (the CTest file to
# write), ORVALE_SUITES_ENVIRONMENT (a list of NAME=value), ORVALE_SUITES_PROPERTIES (name
# value pairs for every suite), ORVALE_SUITES_CASE_TIMEOUT (seconds one case may take).

execute_process(COMMAND "${ORVALE_SUITES_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _result TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Could not list the tests of ${ORVALE_SUITES_PROGRAM} (exit ${_result}):\n${_listing}")
endif()

# The listing: a suite's line ("Suite." or "Prefix/Suite/0.  # TypeParam = …"), then its cases
# indented by two spaces.
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_count_${_suite} 0)
  elseif(_line MATCHES "^  [^ ]" AND NOT _suite STREQUAL "")
    math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
  endif()
endforeach()

set(_script "")
foreach(_suite IN LISTS _suites)
  # A suite may take each case's bound, up to 15 minutes in all: a hung case still ends the run.
  math(EXPR _timeout "${ORVALE_SUITES_CASE_TIMEOUT} * ${_count_${_suite}}")
  if(_timeout GREATER 900)
    set(_timeout 900)
  endif()
  if(_timeout LESS ORVALE_SUITES_CASE_TIMEOUT)
    set(_timeout ${ORVALE_SUITES_CASE_TIMEOUT})
  endif()
  string(APPEND _script
    "add_test([==[${_suite}]==] [==[${ORVALE_SUITES_PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
    "set_tests_properties([==[${_suite}]==] PROPERTIES TIMEOUT ${_timeout}"
    " ENVIRONMENT [==[${ORVALE_SUITES_ENVIRONMENT}]==]")
  set(_pairs ${ORVALE_SUITES_PROPERTIES})
  while(_pairs)
    list(POP_FRONT _pairs _name _value)
    string(APPEND _script " ${_name} [==[${_value}]==]")
  endwhile()
  string(APPEND _script ")\n")
endforeach()
file(WRITE "${ORVALE_SUITES_FILE}" "${_script}")
