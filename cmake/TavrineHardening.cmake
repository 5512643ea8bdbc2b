# tavrine_harden_dll_search(<target> DLLS <name>... [LAZY <name>...]
#                           [INDIRECT <name>:<dependency>[+<dependency>...]...])
#
# Keeps a program from loading a DLL that lies beside it (the program is run
# from a Downloads folder, where other files may lie). Only the runtime's own
# DLLs, kernel32 and msvcrt, stay normal imports; every other DLL the program
# uses is named in DLLS (without ".dll") and
# - is delay-loaded: mingw builds get a delay-import library made with dlltool
#   from the functions of the toolchain's own import library, in a folder
#   searched before the toolchain's, so every "-l<name>" of the link, also one
#   that a static library or the compiler driver brings along, binds to it
#   (with the import library's own code and data members copied over);
#   MSVC builds use /DELAYLOAD;
# - is loaded, and every function the program uses of it bound, by the
#   program's entry point (hardening/hardened_startup.c) right after
#   SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), before the
#   runtime's start-up and its static initialisers run; unless it is also
#   named in LAZY: then it is loaded in the same way on the first call of one
#   of its functions. A DLL that is first called on a thread with WOW64
#   file-system redirection switched off must not be lazy;
# - has the DLLs named for it in INDIRECT loaded from the system folder right
#   before it: those it loads by itself later, on its own delay-load path.
#   That path ignores the default DLL directories under Wine, and without
#   SetDefaultDllDirectories (Windows 7 without KB2533623) it searches beside
#   the program on Windows too; a DLL already loaded is found by its name
#   before any search, and what it imports comes from where it came from.
# Windows itself takes its KnownDLLs from the system folder whatever the
# search order, but a KnownDLL loaded as a normal import is loaded before the
# entry point, with whatever it imports in turn: Wine's user32, gdi32, shell32,
# shlwapi, ole32, oleaut32, imm32 and setupapi import version.dll, which Wine
# looks for beside the program first. So KnownDLLs are delay-loaded as well.
# After each link the program's imports are checked: its normal imports must
# be the runtime's alone. The build fails otherwise and names the DLL to add.
# The imports are written to <program>.imports.txt beside the program.
set(TAVRINE_HARDENING_DIR ${CMAKE_CURRENT_LIST_DIR}/hardening)

# The DLLs a hardened program may import normally: the runtime's, which the
# runtime's start-up needs before the entry point could restrict anything.
set(TAVRINE_NORMAL_IMPORTS kernel32 msvcrt)

# The KnownDLLs of Windows 7 (32-bit and WOW64), from HKLM\SYSTEM\
# CurrentControlSet\Control\Session Manager\KnownDLLs, ntdll, which the
# system maps into every process before anything else, and kernelbase,
# kernel32's own import, which comes from the KnownDLLs with it. A stand-in of
# any other DLL beside the program would be taken on Windows.
set(TAVRINE_WIN7_KNOWN_DLLS
  advapi32 clbcatq comdlg32 difxapi gdi32 iertutil imagehlp imm32 kernel32 lpk
  msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi
  shell32 shlwapi urlmon user32 usp10 wininet wldap32 ws2_32 ntdll kernelbase)

# The DLLs the installer uses, all delay-loaded: first those that Windows 7
# does not know, then the KnownDLLs.
set(TAVRINE_INSTALLER_DELAY_LOADED_DLLS
  winhttp wintrust version gdiplus msimg32 iphlpapi comctl32
  user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 imm32 ws2_32 setupapi)

# The DLLs that the installer's system DLLs load later by themselves, bound
# before them (measured with WINEDEBUG=+loaddll,+module on the install road):
# winhttp's certificate store and wintrust's image hashing.
set(TAVRINE_INSTALLER_INDIRECT_DLLS winhttp:crypt32 wintrust:crypt32+imagehlp)

# Those of them that the installer loads on their first call: none is called
# before the window's first paint, nor on a thread with WOW64 file-system
# redirection switched off (the version check reads a file's version with
# version.dll and shlwapi.dll there). comctl32 serves the tooltips alone,
# winhttp the download, wintrust the signature check after it, ws2_32,
# iphlpapi and setupapi the statistics client, which starts after the first
# paint. The others are eager: the first paint needs them, or version.dll's
# and shlwapi.dll's redirection.
set(TAVRINE_INSTALLER_LAZY_DLLS comctl32 winhttp wintrust ws2_32 iphlpapi setupapi)

# The toolchain's import library of one DLL (mingw builds).
function(tavrine_import_library name out)
  find_library(TAVRINE_IMPORT_LIB_${name} NAMES lib${name}.a ${name} NO_CACHE)
  if(NOT TAVRINE_IMPORT_LIB_${name})
    message(FATAL_ERROR "No import library for ${name}.dll")
  endif()
  set(${out} ${TAVRINE_IMPORT_LIB_${name}} PARENT_SCOPE)
endfunction()

function(tavrine_harden_dll_search target)
  cmake_parse_arguments(H "" "" "DLLS;LAZY;INDIRECT" ${ARGN})
  if(NOT H_DLLS)
    message(FATAL_ERROR "tavrine_harden_dll_search: ${target}: no DLLS")
  endif()
  foreach(name IN LISTS H_LAZY)
    if(NOT name IN_LIST H_DLLS)
      message(FATAL_ERROR "tavrine_harden_dll_search: lazy ${name} is not in DLLS")
    endif()
  endforeach()
  foreach(name IN LISTS H_DLLS)
    if(name IN_LIST TAVRINE_NORMAL_IMPORTS)
      message(FATAL_ERROR "tavrine_harden_dll_search: ${name} cannot be delay-loaded")
    endif()
  endforeach()

  # Each DLL's indirect ones, as one C string of names each ended by "\0".
  foreach(entry IN LISTS H_INDIRECT)
    if(NOT entry MATCHES "^([A-Za-z0-9_]+):([A-Za-z0-9_+]+)$")
      message(FATAL_ERROR "tavrine_harden_dll_search: INDIRECT ${entry} is not <name>:<name>[+<name>]")
    endif()
    set(owner ${CMAKE_MATCH_1})
    if(NOT owner IN_LIST H_DLLS)
      message(FATAL_ERROR "tavrine_harden_dll_search: INDIRECT ${owner} is not in DLLS")
    endif()
    string(REPLACE "+" ".dll\\0" names "${CMAKE_MATCH_2}")
    string(APPEND indirect_${owner} "${names}.dll\\0")
  endforeach()

  get_target_property(gui ${target} WIN32_EXECUTABLE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_delayload)
  set(text "")

  if(MSVC)
    if(gui)
      set(crt_entry wWinMainCRTStartup)
    else()
      set(crt_entry wmainCRTStartup)
    endif()
    set(literals "")
    set(indirect "")
    foreach(name IN LISTS H_DLLS)
      target_link_options(${target} PRIVATE /DELAYLOAD:${name}.dll)
      if(NOT name IN_LIST H_LAZY)
        string(APPEND literals "\"${name}.dll\", ")
      endif()
      if(DEFINED indirect_${name})
        string(APPEND indirect "{\"${name}.dll\", \"${indirect_${name}}\"}, ")
      endif()
    endforeach()
    string(APPEND text "#define TAVRINE_EAGER_DLLS ${literals}\"\"\n")
    string(APPEND text "#define TAVRINE_INDIRECT_DLLS ${indirect}{\"\", \"\"}\n")
    target_link_libraries(${target} PRIVATE delayimp)
    target_link_options(${target} PRIVATE /ENTRY:TavrineHardenedStartup)
  else()
    if(gui)
      set(crt_entry WinMainCRTStartup)
    else()
      set(crt_entry mainCRTStartup)
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(prefix "_")
    else()
      set(prefix "")
    endif()
    find_program(TAVRINE_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool dlltool REQUIRED)
    find_program(TAVRINE_OBJDUMP NAMES ${TOOLCHAIN_PREFIX}-objdump objdump REQUIRED)
    set(libs "")
    set(declarations "")
    set(descriptors "")
    set(lazy "")
    set(indirect "")
    foreach(name IN LISTS H_DLLS)
      tavrine_import_library(${name} import_lib)
      set(def ${dir}/${name}.def)
      set(lib ${dir}/lib${name}.a)
      add_custom_command(OUTPUT ${lib}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPORT_LIB=${import_lib}
                -DDLL=${name}.dll -DOUT=${def} -DFORM=def -DSYMBOL_PREFIX=${prefix}
                -P ${TAVRINE_HARDENING_DIR}/ImportList.cmake
        COMMAND ${TAVRINE_DLLTOOL} -d ${name}.def -D ${name}.dll -k --output-delaylib lib${name}.a
        COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DIMPORT_LIB=${import_lib} -DNAME=${name}
                -DOUT=${lib} -DWORK=${dir}/${name}_members
                -P ${TAVRINE_HARDENING_DIR}/CopyStaticMembers.cmake
        DEPENDS ${import_lib} ${TAVRINE_HARDENING_DIR}/ImportList.cmake
                ${TAVRINE_HARDENING_DIR}/CopyStaticMembers.cmake
        WORKING_DIRECTORY ${dir}
        COMMENT "Delay-import library for ${name}.dll"
        VERBATIM)
      list(APPEND libs ${lib})
      # dlltool names each library's descriptor after the library's file.
      string(APPEND declarations "extern const ImgDelayDescr tavrine_delay_${name} "
                                 "__asm__(\"${prefix}_DELAY_IMPORT_DESCRIPTOR_lib${name}_a\"); ")
      string(APPEND descriptors "&tavrine_delay_${name}, ")
      if(name IN_LIST H_LAZY)
        string(APPEND lazy "1, ")
      else()
        string(APPEND lazy "0, ")
      endif()
      string(APPEND indirect "\"${indirect_${name}}\", ")
    endforeach()
    add_custom_target(${target}_delayload DEPENDS ${libs})
    add_dependencies(${target} ${target}_delayload)
    target_link_directories(${target} BEFORE PRIVATE ${dir})
    # Relink when a delay-import library changes.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libs})
    target_link_options(${target} PRIVATE -Wl,-e,${prefix}TavrineHardenedStartup)
    string(APPEND text "#define TAVRINE_DELAY_DESCRIPTORS ${declarations}\n")
    string(APPEND text "#define TAVRINE_DELAY_DESCRIPTOR_LIST ${descriptors}\n")
    string(APPEND text "#define TAVRINE_DELAY_LAZY_LIST ${lazy}\n")
    string(APPEND text "#define TAVRINE_DELAY_INDIRECT_LIST ${indirect}\n")

    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TAVRINE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:${target}>
              "-DDELAYED=${H_DLLS}" "-DNORMAL=${TAVRINE_NORMAL_IMPORTS}"
              "-DKNOWN=${TAVRINE_WIN7_KNOWN_DLLS}" "-DLAZY=${H_LAZY}"
              -DOUT=$<TARGET_FILE:${target}>.imports.txt
              -P ${TAVRINE_HARDENING_DIR}/CheckImports.cmake
      VERBATIM)
  endif()

  # The entry's settings differ from program to program, so each program
  # gets a source of its own.
  string(APPEND text "#define TAVRINE_CRT_ENTRY ${crt_entry}\n")
  string(APPEND text "#include \"${TAVRINE_HARDENING_DIR}/hardened_startup.c\"\n")
  file(CONFIGURE OUTPUT ${dir}/hardened_startup.c CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE ${dir}/hardened_startup.c)
endfunction()
