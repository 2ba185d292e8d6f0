# torvane_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases CTest lists one by one.
function(torvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TORVANE_PLATFORM=headless;ASAN_OPTIONS=detect_leaks=1")
endfunction()
