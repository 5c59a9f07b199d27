# Run by CTest before the tests (see pelmora_discover_tests): lists the cases
# of one GoogleTest program and writes the CTest file that adds each case as
# a test of its own.
#
# The listing asks for every case (--gtest_filter=*), through the same
# launcher that runs the cases, so no filter in the caller's environment
# shortens the list, which stays until the program is next built. A listing
# that fails, or that holds no case, ends the CTest run with an error:
# nothing is written, and the next run lists again.
#
# A case's test is skipped only by the test main's status 77, never by its
# output: a case that printed "[  SKIPPED ]" and then ended with a
# sanitizer's status fails.

# The CTest name of a case: "Suite.Case", with a value-parameterised case's
# index replaced by its value ("Rates/Motion.Bias/0.01"), as GoogleTest's
# own CMake discovery names them.
function(pelmora_case_test_name suite case line out)
  if(line MATCHES "  # GetParam\\(\\) = (.*)$")
    set(value "${CMAKE_MATCH_1}")
    if(case MATCHES "^(.*/)[0-9]+$")
      set(case "${CMAKE_MATCH_1}${value}")
    endif()
  endif()
  set(${out} "${suite}.${case}" PARENT_SCOPE)
endfunction()

# pelmora_write_cases(EXECUTABLE <file> WORKING_DIRECTORY <dir> CASES_FILE <file>
#                     LAUNCHER <command...> [LABELS <labels...>] [PROPERTIES <name> <value>...])
function(pelmora_write_cases)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIRECTORY;CASES_FILE" "LAUNCHER;LABELS;PROPERTIES" ${ARGN})
  execute_process(
    COMMAND ${ARG_LAUNCHER} "${ARG_EXECUTABLE}" --gtest_list_tests --gtest_filter=*
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${ARG_EXECUTABLE} failed (${result}):\n${listing}${errors}")
  endif()

  set(properties "WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==] SKIP_RETURN_CODE 77")
  if(ARG_LABELS)
    string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
  endif()
  list(LENGTH ARG_PROPERTIES count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR value "${i} + 1")
      list(GET ARG_PROPERTIES ${i} name)
      list(GET ARG_PROPERTIES ${value} value)
      string(APPEND properties " ${name} [==[${value}]==]")
    endforeach()
  endif()
  set(command)
  foreach(word IN LISTS ARG_LAUNCHER)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND command " [==[${ARG_EXECUTABLE}]==]")

  set(whole "${listing}")
  # Line by line, as strings: a case's name or value may hold characters
  # that a CMake list would take apart.
  set(script "")
  set(cases 0)
  set(suite "")
  string(APPEND listing "\n")
  string(FIND "${listing}" "\n" end)
  while(NOT end EQUAL -1)
    string(SUBSTRING "${listing}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${listing}" ${next} -1 listing)
    string(FIND "${listing}" "\n" end)
    if(line MATCHES "^[^ ].*\\.( +#.*)?$")
      string(REGEX REPLACE "\\.( +#.*)?$" "" suite "${line}")
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      string(REGEX REPLACE "^  ([^ ]+).*$" "\\1" case "${line}")
      pelmora_case_test_name("${suite}" "${case}" "${line}" name)
      string(APPEND script
        "add_test([==[${name}]==]${command} [==[--gtest_filter=${suite}.${case}]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
      if(suite MATCHES "(^|/)DISABLED_" OR case MATCHES "^DISABLED_")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
      math(EXPR cases "${cases} + 1")
    endif()
  endwhile()
  if(cases EQUAL 0)
    message(FATAL_ERROR "${ARG_EXECUTABLE} lists no test case:\n${whole}${errors}")
  endif()
  # Written whole and then put in place, so that a run stopped meanwhile, or
  # another run listing at the same time, never leaves a part of the list.
  string(RANDOM LENGTH 12 unique)
  file(WRITE "${ARG_CASES_FILE}.${unique}" "${script}")
  file(RENAME "${ARG_CASES_FILE}.${unique}" "${ARG_CASES_FILE}")
endfunction()
