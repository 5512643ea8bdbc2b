include(GoogleTest)

# Where scripts/test keeps its Wine prefixes; tests that need WOW64 run in the
# 64-bit one, everything else in the 32-bit one that the environment names.
set(TAVRINE_WINE64_PREFIX "" CACHE PATH "64-bit Wine prefix for the WOW64 tests")

# Tests that need fixed ports bind addresses of this loopback network
# (<net>.1, <net>.2, ...); scripts/test gives every build tree one of its own.
set(TAVRINE_TEST_LOOPBACK_NET "127.0.0" CACHE STRING "Loopback network of this build tree's tests")

# tavrine_add_gtest(<target> SOURCES ... LIBS ... [WOW64_FILTER <gtest filter>]
#                   [DISPLAY_FILTER <gtest filter>] [PROPERTIES ...])
#
# The tests that DISPLAY_FILTER names move the real pointer or read the
# screen's pixels, which every test of the run shares: they are registered on
# their own and take turns through the CTest resource lock "display".
function(tavrine_add_gtest target)
  cmake_parse_arguments(T "" "WOW64_FILTER;DISPLAY_FILTER" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  # tests/common/test_main.cpp: GoogleTest's main, and a wait at the end for
  # threads that are still starting.
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest tavrine_test_main)
  set(rest)
  if(T_DISPLAY_FILTER)
    set(rest TEST_FILTER "-${T_DISPLAY_FILTER}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_DISPLAY_FILTER}"
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES ${T_PROPERTIES} RESOURCE_LOCK display)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${rest}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    PROPERTIES ${T_PROPERTIES})
  if(T_WOW64_FILTER AND TAVRINE_WINE64_PREFIX)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "wow64."
      TEST_FILTER "${T_WOW64_FILTER}"
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES ENVIRONMENT "WINEPREFIX=${TAVRINE_WINE64_PREFIX}" ${T_PROPERTIES})
  endif()
endfunction()
