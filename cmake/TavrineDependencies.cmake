# Third-party libraries come from the machine (Debian's packages or a prefix
# built by scripts/setup); a Windows build points CMAKE_PREFIX_PATH at its own
# copies and uses the same targets.

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

find_path(STB_IMAGE_INCLUDE_DIR stb_image.h
          PATHS /usr/include/stb /usr/include
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT STB_IMAGE_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image.h not found (Debian: libstb-dev)")
endif()
add_library(stb::image INTERFACE IMPORTED)
target_include_directories(stb::image SYSTEM INTERFACE ${STB_IMAGE_INCLUDE_DIR})

find_package(jsoncpp CONFIG REQUIRED)
if(TARGET jsoncpp_static AND NOT TARGET JsonCpp::JsonCpp)
  add_library(JsonCpp::JsonCpp ALIAS jsoncpp_static)
endif()

if(TAVRINE_BUILD_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    set(TAVRINE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${TAVRINE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  endif()
endif()
