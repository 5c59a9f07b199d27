include(GoogleTest)

# pelmora_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program whose cases CTest lists one by one. Tests run from
# their own scratch folder so that files they write stay out of the tree.
function(pelmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()
