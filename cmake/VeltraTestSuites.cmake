# Registers a GoogleTest executable's suites with ctest, one ctest test a
# suite: "<prefix><Suite>" runs `<exe> --gtest_filter=<Suite>.*`. ctest
# includes this script (through the include file that veltra_add_test
# writes) each time it reads the build tree; it lists the executable's cases
# only when the executable, the include file (the properties) or this script
# is newer than the list it made last time.
#
# One process a suite rather than one a case: the cases of a suite share
# their fixture's set-up anyway, and under the sanitizers a process's start
# and its leak check at exit cost more than most cases do.
#
# Set by the include file:
#   VELTRA_SUITES_INCLUDE  the include file itself
#   VELTRA_SUITES_EXE      the executable
#   VELTRA_SUITES_LIST     the generated file of add_test calls
#   VELTRA_SUITES_PREFIX   put before each suite's name
#   VELTRA_SUITES_WORKDIR  the tests' working directory
#   VELTRA_SUITES_PROPS    the tests' properties, as set_tests_properties takes
#                          them (name value name value ...)

if(NOT EXISTS "${VELTRA_SUITES_EXE}")
  # Not built (yet): a test that fails and says so, as an unbuilt test would.
  add_test("${VELTRA_SUITES_PREFIX}NOT_BUILT:${VELTRA_SUITES_EXE}" "${VELTRA_SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${VELTRA_SUITES_LIST}"
   OR "${VELTRA_SUITES_EXE}" IS_NEWER_THAN "${VELTRA_SUITES_LIST}"
   OR "${VELTRA_SUITES_INCLUDE}" IS_NEWER_THAN "${VELTRA_SUITES_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VELTRA_SUITES_LIST}")
  execute_process(
    COMMAND "${VELTRA_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${VELTRA_SUITES_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 120)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${VELTRA_SUITES_EXE} --gtest_list_tests failed (${listed}):\n"
                        "${listing}${listing_errors}")
  endif()
  # A suite's line starts in the first column and ends its name with a dot
  # (a typed or parameterised suite may add "  # TypeParam = ..."); its
  # cases follow, indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(generated "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND generated
        "add_test([==[${VELTRA_SUITES_PREFIX}${suite}]==] [==[${VELTRA_SUITES_EXE}]==] "
        "[==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${VELTRA_SUITES_PREFIX}${suite}]==] PROPERTIES "
        "WORKING_DIRECTORY [==[${VELTRA_SUITES_WORKDIR}]==]")
      set(is_name TRUE)
      foreach(item IN LISTS VELTRA_SUITES_PROPS)
        if(is_name)
          string(APPEND generated " ${item}")
          set(is_name FALSE)
        else()
          string(APPEND generated " [==[${item}]==]")
          set(is_name TRUE)
        endif()
      endforeach()
      string(APPEND generated ")\n")
    endif()
  endforeach()
  file(WRITE "${VELTRA_SUITES_LIST}" "${generated}")
endif()

include("${VELTRA_SUITES_LIST}")
