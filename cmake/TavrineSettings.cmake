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
  # Release is what users download and what the tests build, so it is
  # built for size: every function and datum in a section of its own, and
  # the linker drops what nothing reaches. The objects also carry
  # link-time-optimisation code beside their machine code: the program links
  # through it (tavrine_ship_stripped below), the tests link the machine
  # code (this compiler fails on GoogleTest at link time).
  set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
  add_compile_options(
    "$<$<CONFIG:Release>:-ffunction-sections;-fdata-sections;-flto;-ffat-lto-objects>")
  add_link_options("$<$<CONFIG:Release>:LINKER:--gc-sections>"
                   "$<$<AND:$<CONFIG:Release>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVRINE_LTO>>>>:-fno-lto>")
elseif(MSVC)
  add_compile_options(/W4 /utf-8)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# tavrine_ship_stripped(<target>): the program as users get it, without its
# symbols, while <name>.full.exe beside it keeps them and <name>.map says
# what each library added, for bench/size_report.sh.
function(tavrine_ship_stripped target)
  # The driver drops the link-time optimisation when -fno-lto is anywhere
  # on the line, so the target says it wants it instead. One partition: with
  # several, this compiler loses clones of inline constructors that two
  # partitions share (undefined "[clone .lto_priv.0]" references).
  set_target_properties(${target} PROPERTIES TAVRINE_LTO ON)
  target_link_options(${target} PRIVATE "$<$<CONFIG:Release>:-flto=auto;-flto-partition=one>"
                      "LINKER:-Map=$<TARGET_FILE_DIR:${target}>/${target}.map")
  if(CMAKE_STRIP)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}>
              $<TARGET_FILE_DIR:${target}>/${target}.full.exe
      COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
