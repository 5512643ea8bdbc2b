include(GoogleTest)

# Where scripts/test keeps its Wine prefixes; tests that need WOW64 run in the
# 64-bit one, everything else in the 32-bit one that the environment names.
set(TAVRINE_WINE64_PREFIX "" CACHE PATH "64-bit Wine prefix for the WOW64 tests")

# Tests that need fixed ports bind addresses of this loopback network
# (<net>.1, <net>.2, ...); scripts/test gives every build tree one of its own.
set(TAVRINE_TEST_LOOPBACK_NET "127.0.0" CACHE STRING "Loopback network of this build tree's tests")

# tavrine_add_gtest(<target> SOURCES ... LIBS ... [WOW64_FILTER <gtest filter>]
#                   [LOCKED_FILTER <gtest filter> LOCK <resource lock>...]
#                   [PROPERTIES ...])
# The tests that LOCKED_FILTER picks also take the CTest RESOURCE_LOCKs LOCK,
# in the 64-bit prefix too.
function(tavrine_add_gtest target)
  cmake_parse_arguments(T "" "WOW64_FILTER;LOCKED_FILTER" "SOURCES;LIBS;PROPERTIES;LOCK" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(filter "")
  if(T_LOCKED_FILTER)
    set(filter TEST_FILTER "-${T_LOCKED_FILTER}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_LOCKED_FILTER}"
      TEST_LIST ${target}_LOCKED_TESTS
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    PROPERTIES ${T_PROPERTIES})
  if(T_WOW64_FILTER AND TAVRINE_WINE64_PREFIX)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "wow64."
      TEST_FILTER "${T_WOW64_FILTER}"
      TEST_LIST ${target}_WOW64_TESTS
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      PROPERTIES ENVIRONMENT "WINEPREFIX=${TAVRINE_WINE64_PREFIX}" ${T_PROPERTIES})
  endif()
  if(T_LOCK)
    # gtest_discover_tests hands property values through a script of its
    # own, which would split a list of locks; so the locks are set by a
    # script of ctest's that runs after the discovered tests are added.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
    set(text "")
    foreach(list ${target}_LOCKED_TESTS ${target}_WOW64_TESTS)
      string(APPEND text "if(${list})\n"
                         "  set_tests_properties(\${${list}} PROPERTIES RESOURCE_LOCK \"${T_LOCK}\")\n"
                         "endif()\n")
    endforeach()
    file(WRITE ${script} "${text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
