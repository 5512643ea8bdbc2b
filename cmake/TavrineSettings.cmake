# Compiler settings shared by every subsystem. The program targets Windows 7
# and later and uses the wide Windows API throughout.
option(TAVRINE_BUILD_TESTS "Build the GoogleTest suites" ON)
option(TAVRINE_BUILD_BENCH "Build the benchmark programs" ON)

add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601
                        WIN32_LEAN_AND_MEAN NOMINMAX)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  # No mingw runtime DLLs beside the program: everything is linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
elseif(MSVC)
  add_compile_options(/W4 /utf-8)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
