# Copies the members of a mingw import library that are no import entries
# into a delay-import library made from it: some import libraries carry code
# or data of their own (the GDI+ wrappers' cached objects in libgdiplus.a, the
# IPv6 address helpers in libws2_32.a), which a program linked against the
# delay-import library needs as well.
#   cmake -DAR=<ar> -DIMPORT_LIB=<lib.a> -DNAME=<dll name> -DOUT=<delay lib>
#         -DWORK=<scratch folder> -P CopyStaticMembers.cmake
# dlltool names the import entries lib<name>h.o, lib<name>t.o and
# lib<name>s<number>.o.
cmake_minimum_required(VERSION 3.20)
foreach(var AR IMPORT_LIB NAME OUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CopyStaticMembers.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${AR} t ${IMPORT_LIB} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "CopyStaticMembers.cmake: ${AR} t ${IMPORT_LIB} failed")
endif()
string(REPLACE "\n" ";" members "${listing}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" quoted "${NAME}")
set(own "")
foreach(member IN LISTS members)
  if(member AND NOT member MATCHES "^lib${quoted}(h|t|s[0-9]+)\\.o$")
    list(APPEND own ${member})
  endif()
endforeach()
if(NOT own)
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${AR} x ${IMPORT_LIB} ${own} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "CopyStaticMembers.cmake: cannot extract ${own} from ${IMPORT_LIB}")
endif()
execute_process(COMMAND ${AR} rs ${OUT} ${own} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "CopyStaticMembers.cmake: cannot add ${own} to ${OUT}")
endif()
file(REMOVE_RECURSE ${WORK})
