# Wall-clock guards of the tests (a CTest TIMEOUT, a run's alarm, a
# script's polling bound) are there to catch a hang, never to time a run:
# each is about ten times what a quiet run of the default build takes, and
# TORVANE_TEST_TIME_SCALE times that in a sanitizer build, whose runs are
# slower (the end-to-end runs take five to seven times as long under
# AddressSanitizer).
if(TORVANE_SANITIZE)
  set(TORVANE_TEST_TIME_SCALE 8)
else()
  set(TORVANE_TEST_TIME_SCALE 1)
endif()

# torvane_guard_seconds(<out> <seconds>): a guard of <seconds> for this build.
function(torvane_guard_seconds out seconds)
  math(EXPR scaled "${seconds} * ${TORVANE_TEST_TIME_SCALE}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# torvane_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One GoogleTest executable whose cases CTest lists one by one. TIMEOUT, a
# guard for each case (scaled for the build), replaces the preset's.
function(torvane_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(timeout)
  if(T_TIMEOUT)
    torvane_guard_seconds(seconds ${T_TIMEOUT})
    set(timeout TIMEOUT ${seconds})
  endif()
  torvane_guard_seconds(discovery 60)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT ${discovery}
    PROPERTIES ENVIRONMENT "TORVANE_PLATFORM=headless;ASAN_OPTIONS=detect_leaks=1" ${timeout})
endfunction()
