# Run after a test executable is linked: lists its tests and writes one CTest entry per test suite
# (the part before the dot: "Suite", or "Prefix/Suite" for a parameterised instantiation), which
# runs the suite's tests in one process. A process per test would cost a start-up (a Qt
# application, the test main's set-up) for each of some two thousand tests.
#
# Every entry is labelled with the program's target name (ctest -L picks a program's entries).
# Inputs (-D): TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_PROPERTIES (a list of property
# names and values set on every entry), CTEST_FILE (written), DISCOVERY_TIMEOUT (seconds).
cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}${errors}")
endif()

# Parameter values (after "#") may hold any character; only the names are kept. Brackets would
# keep CMake from splitting the list at the semicolons within them.
string(REPLACE ";" "," output "${output}")
string(REPLACE "[" "(" output "${output}")
string(REPLACE "]" ")" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
        set(suite "${CMAKE_MATCH_1}")
        # A disabled suite, or a suite of disabled tests only, still gets an entry, marked disabled.
        set(enabled_${suite} FALSE)
        list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([^ #]+)" AND suite)
        if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
            set(enabled_${suite} TRUE)
        endif()
    elseif(NOT line STREQUAL "")
        message(FATAL_ERROR "Unexpected line in the test list of ${TEST_EXECUTABLE}: '${line}'")
    endif()
endforeach()
list(LENGTH suites count)
if(count EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()

set(properties "")
foreach(item IN LISTS TEST_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
endforeach()

set(script "# Written by VfSuiteTests.cmake from `${TEST_TARGET} --gtest_list_tests`.\n")
foreach(suite IN LISTS suites)
    # The test main prints this line only when the run had tests, all skipped, and no failure:
    # gtest's own "[  SKIPPED ]" lines would also match a suite where one test was skipped and
    # another failed, and a skip match wins over the exit code.
    string(APPEND script
        "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES"
        " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
        " SKIP_REGULAR_EXPRESSION [==[\\[ ALL SKIPPED \\]]==]"
        " LABELS [==[${TEST_TARGET}]==]${properties})\n")
    if(NOT enabled_${suite})
        string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
