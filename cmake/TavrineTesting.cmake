include(GoogleTest)

# Where scripts/test keeps its Wine prefixes; tests that need WOW64 run in the
# 64-bit one, everything else in the 32-bit one that the environment names.
set(TAVRINE_WINE64_PREFIX "" CACHE PATH "64-bit Wine prefix for the WOW64 tests")

# Tests that need fixed ports bind addresses of this loopback network
# (<net>.1, <net>.2, ...); scripts/test gives every build tree one of its own.
set(TAVRINE_TEST_LOOPBACK_NET "127.0.0" CACHE STRING "Loopback network of this build tree's tests")

# tavrine_add_gtest(<target> SOURCES ... LIBS ... [WOW64_FILTER <gtest filter>]
#                   [LOCKED_FILTER <gtest filter> LOCK <resource lock>]
#                   [PROPERTIES ...])
# The tests that LOCKED_FILTER picks also take the CTest RESOURCE_LOCK LOCK,
# in the 64-bit prefix too.
function(tavrine_add_gtest target)
  cmake_parse_arguments(T "" "WOW64_FILTER;LOCKED_FILTER;LOCK" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(filter "")
  if(T_LOCKED_FILTER)
    set(filter TEST_FILTER "-${T_LOCKED_FILTER}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_LOCKED_FILTER}"
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES RESOURCE_LOCK ${T_LOCK} ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    PROPERTIES ${T_PROPERTIES})
  if(T_WOW64_FILTER AND TAVRINE_WINE64_PREFIX)
    set(wow64_locks "")
    if(T_LOCK)
      set(wow64_locks RESOURCE_LOCK ${T_LOCK})
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "wow64."
      TEST_FILTER "${T_WOW64_FILTER}"
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES ENVIRONMENT "WINEPREFIX=${TAVRINE_WINE64_PREFIX}" ${wow64_locks} ${T_PROPERTIES})
  endif()
endfunction()
