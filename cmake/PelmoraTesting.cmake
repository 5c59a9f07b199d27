include(GoogleTest)

# The shared main: every test case starts in a fresh folder of its own.
add_library(pelmora_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(pelmora_test_main PUBLIC GTest::gtest)

# Every test program labelled `threads`: what the ThreadSanitizer stage
# builds (the "tsan" build preset) before it runs that label.
add_custom_target(threaded_tests)

# How CTest starts every test program, to list its cases and to run each
# one (tests/support/test_launcher.sh): without the caller's GTEST_*
# variables, and for a program given --x-display, on an X display that
# answers.
set(PELMORA_TEST_LAUNCHER sh ${PROJECT_SOURCE_DIR}/tests/support/test_launcher.sh)

# pelmora_discovered_test_properties(<target> [<labels...>]): sets on every
# case that gtest_discover_tests (called before, in this folder) finds in
# <target> its labels, and how a skip is told. GoogleTest's discovery marks
# a case skipped whenever "[  SKIPPED ]" is printed, whatever the exit
# status, so a sanitizer's report after a skip would pass as a skip; here a
# skip is the shared test main's own exit status 77, which it returns only
# when every case it ran was skipped and nothing else went wrong. Passed
# through the discovery's own PROPERTIES, a list of two labels is split into
# a label and a stray property name; this runs after the discovery, on the
# test list it leaves behind.
function(pelmora_discovered_test_properties target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES SKIP_REGULAR_EXPRESSION \"\" SKIP_RETURN_CODE 77)\n")
  if(ARGN)
    file(APPEND ${script}
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARGN}\")\n")
  endif()
  file(APPEND ${script} "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
  set(properties TIMEOUT 300)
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
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
  pelmora_discovered_test_properties(${name} ${ARG_LABELS})
endfunction()
