include(GoogleTest)

# The shared main: every test case starts in a fresh folder of its own.
add_library(pelmora_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(pelmora_test_main PUBLIC GTest::gtest)

# pelmora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [OPENS_WINDOW])
# One GoogleTest program whose cases CTest lists one by one. Tests run from
# their own scratch folder so that files they write stay out of the tree.
# OPENS_WINDOW: the cases open a real GL window. Under AddressSanitizer their
# leak check is off: the GL driver's own threads and leaks make LeakSanitizer
# crash or report blocks it cannot attribute; the same code's leaks are still
# checked by the headless tests.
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
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_OPENS_WINDOW AND PELMORA_SANITIZE MATCHES "address")
    list(APPEND properties ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()
