# Checks the imports of a program built by tavrine_harden_dll_search:
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -DDELAYED=<names> -DNORMAL=<names>
#         -DKNOWN=<names> [-DLAZY=<names>] -DOUT=<report> -P CheckImports.cmake
# Every DLL of the normal import table must be one of NORMAL. The report lists
# the normal imports and the delay-loaded DLLs, the latter split into Windows
# 7 KnownDLLs and others, and those of them bound on their first call. (GNU ld leaves the delay-import directory of the PE
# header empty, so objdump cannot list the delay-loaded DLLs.)
cmake_minimum_required(VERSION 3.20)
foreach(var OBJDUMP PROGRAM DELAYED NORMAL KNOWN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckImports.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "CheckImports.cmake: ${OBJDUMP} -p ${PROGRAM}: ${err}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${listing}")
set(normal "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^DLL Name: ([^ \t\r]+).*$" "\\1" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" dll "${dll}")
  list(APPEND normal ${dll})
endforeach()
list(REMOVE_DUPLICATES normal)
list(SORT normal)

set(errors "")
foreach(dll IN LISTS normal)
  if(dll IN_LIST DELAYED)
    string(APPEND errors "  ${dll}.dll is imported normally, not delay-loaded\n")
  elseif(NOT dll IN_LIST NORMAL)
    string(APPEND errors "  ${dll}.dll is imported normally: add it to the DLLS of "
                         "tavrine_harden_dll_search\n")
  endif()
endforeach()

set(known "")
set(others "")
foreach(dll IN LISTS DELAYED)
  if(dll IN_LIST KNOWN)
    list(APPEND known ${dll})
  else()
    list(APPEND others ${dll})
  endif()
endforeach()
list(REMOVE_DUPLICATES known)
list(REMOVE_DUPLICATES others)

string(REPLACE ";" " " normal_text "${normal}")
string(REPLACE ";" " " known_text "${known}")
string(REPLACE ";" " " others_text "${others}")
string(REPLACE ";" " " lazy_text "${LAZY}")
file(WRITE ${OUT} "normal: ${normal_text}\n"
                  "delay-loaded, not KnownDLLs: ${others_text}\n"
                  "delay-loaded, KnownDLLs: ${known_text}\n"
                  "bound on their first call: ${lazy_text}\n")
if(errors)
  # A program left in place would look up to date to the next build.
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} would bind DLLs before its entry point runs:\n${errors}")
endif()
