# Reads the functions of one DLL from its mingw import library and writes them
# in one of two forms:
#   cmake -DNM=<nm> -DIMPORT_LIB=<lib.a> -DDLL=<name.dll> -DOUT=<file>
#         -DFORM=def|stubs -P ImportList.cmake
# "def" is a module-definition file for dlltool (the delay-import library);
# "stubs" is C source (top-level assembly) of a stand-in DLL whose every export clears
# EAX and returns with the stack its callee would have cleaned, so a program
# that binds to the stand-in fails its calls instead of crashing; its
# module-definition file is written to <file>.def.
#
# Every function of an import library has a code thunk ("T _Name@N" on i686)
# beside its import slot; entries with only a slot are data, which cannot be
# delay-loaded and are left out.
cmake_minimum_required(VERSION 3.20)
foreach(var NM IMPORT_LIB DLL OUT FORM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ImportList.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIB}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ImportList.cmake: ${NM} ${IMPORT_LIB}: ${err}")
endif()

# i686 symbols carry a leading underscore; x86-64 ones do not.
if(DEFINED SYMBOL_PREFIX)
  set(prefix "${SYMBOL_PREFIX}")
else()
  set(prefix "_")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ T ${prefix}([A-Za-z_][A-Za-z0-9_@?$]*)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "ImportList.cmake: no functions in ${IMPORT_LIB}")
endif()

if(FORM STREQUAL "def")
  set(text "LIBRARY \"${DLL}\"\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND text "${name}\n")
  endforeach()
elseif(FORM STREQUAL "stubs")
  set(text "/* Generated from ${IMPORT_LIB}. */\n")
  foreach(name IN LISTS names)
    set(pop "")
    if(name MATCHES "@([0-9]+)$" AND NOT CMAKE_MATCH_1 EQUAL 0)
      set(pop " $${CMAKE_MATCH_1}")
    endif()
    string(APPEND text "__asm__(\".globl ${prefix}${name}\\n${prefix}${name}:\\n"
                       "\\txorl %eax, %eax\\n\\tret${pop}\\n\");\n")
  endforeach()
  # The stand-in exports the names the DLL exports: undecorated.
  set(def "LIBRARY \"${DLL}\"\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(REGEX REPLACE "@[0-9]+$" "" plain "${name}")
    string(APPEND def "${plain} = ${name}\n")
  endforeach()
  file(WRITE "${OUT}.def" "${def}")
else()
  message(FATAL_ERROR "ImportList.cmake: unknown FORM ${FORM}")
endif()

# Rewriting an unchanged file would relink everything that uses it.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
