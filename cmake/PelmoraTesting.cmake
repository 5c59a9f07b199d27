# The shared main: every test case starts in a fresh folder of its own.
add_library(pelmora_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(pelmora_test_main PUBLIC GTest::gtest)

# Every test program labelled `threads`: what the ThreadSanitizer stage
# builds (the "tsan" build preset) before it runs that label.
add_custom_target(threaded_tests)

# How long a case may take. CTest kills a case still running then, and
# everything it started, before any of it can clean up; the launcher stops
# the case in order a little earlier, so that the X servers it and its
# case started remove their lock and socket files.
set(PELMORA_TEST_TIMEOUT 300)
math(EXPR PELMORA_CASE_TIME_LIMIT "${PELMORA_TEST_TIMEOUT} - 60")

# How CTest starts every test program, to list its cases and to run each
# one (tests/support/test_launcher.sh): without the caller's GoogleTest
# variables, within the time limit, and for a program given --x-display, on
# an X display that answers.
set(PELMORA_TEST_LAUNCHER sh ${PROJECT_SOURCE_DIR}/tests/support/test_launcher.sh --time-limit ${PELMORA_CASE_TIME_LIMIT})

# pelmora_discover_tests(<target> WORKING_DIRECTORY <dir> LAUNCHER <command...>
#                        [LABELS <labels...>] [PROPERTIES <name> <value>...])
# Adds each case of the GoogleTest program <target> as a CTest test of its
# own, "Suite.Case", run by the launcher from <dir>. The cases are listed
# before the tests run, again whenever the program is rebuilt or the
# listing changes (cmake/PelmoraListCases.cmake); a program not built yet
# is one failing test, with the program's labels, so that a stage that runs
# a label never passes without it. A case is skipped only by the test
# main's status 77: GoogleTest's own CMake discovery would also take any
# output holding "[  SKIPPED ]" as a skip, whatever the status, so that a
# sanitizer's report after a skip would pass as one.
function(pelmora_discover_tests target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "LAUNCHER;LABELS;PROPERTIES" ${ARGN})
  set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(program "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${cases_file}]==] OR
     NOT [==[${cases_file}]==] IS_NEWER_THAN [==[${program}]==] OR
     NOT [==[${cases_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
     NOT [==[${cases_file}]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/PelmoraListCases.cmake]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/PelmoraListCases.cmake]==])
    pelmora_write_cases(
      EXECUTABLE [==[${program}]==]
      WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]
      CASES_FILE [==[${cases_file}]==]
      LAUNCHER [==[${ARG_LAUNCHER}]==]
      LABELS [==[${ARG_LABELS}]==]
      PROPERTIES [==[${ARG_PROPERTIES}]==])
  endif()
  include([==[${cases_file}]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  set_tests_properties([==[${target}_NOT_BUILT]==] PROPERTIES LABELS [==[${ARG_LABELS}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# pelmora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [OPENS_WINDOW])
# One GoogleTest program whose cases CTest lists one by one. Tests run from
# their own scratch folder so that files they write stay out of the tree.
# LABELS used: `threads` (run again under ThreadSanitizer), `window` (needs
# an X display, which the launcher makes sure of), `fixed_ports` (binds the
# program's fixed UDP ports).
# OPENS_WINDOW: the cases open a real GL window, and are labelled `window`.
# Under AddressSanitizer their leak check is off: the GL driver's own threads
# and leaks make LeakSanitizer crash or report blocks it cannot attribute;
# the same code's leaks are still checked by the headless tests.
function(pelmora_add_test name)
  cmake_parse_arguments(ARG "OPENS_WINDOW" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pelmora_test_main GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  set(properties TIMEOUT ${PELMORA_TEST_TIMEOUT})
  if(ARG_OPENS_WINDOW)
    list(APPEND ARG_LABELS window)
  endif()
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  if(ARG_OPENS_WINDOW AND PELMORA_SANITIZE MATCHES "address")
    list(APPEND properties ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1")
  endif()
  set(launcher ${PELMORA_TEST_LAUNCHER})
  if("window" IN_LIST ARG_LABELS)
    list(APPEND launcher --x-display)
  endif()
  pelmora_discover_tests(${name} WORKING_DIRECTORY ${workdir} LAUNCHER ${launcher}
    LABELS ${ARG_LABELS} PROPERTIES ${properties})
endfunction()
