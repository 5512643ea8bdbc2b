# tavrine_export_headers(<target> <name> <header>...)
#
# Gives <target> a public include folder that holds only its own public
# headers, reachable as "<name>/<header>" (a header in a subfolder keeps its
# folder: "<name>/UI/<header>"). The folder lives in the build tree and holds
# one forwarding header per public header, so the sources stay where they are
# and nothing else of the source tree becomes includable through the library.
function(tavrine_export_headers target name)
  set(root ${CMAKE_BINARY_DIR}/exports/${target})
  set(dir ${root}/${name})
  file(GLOB_RECURSE stale RELATIVE ${dir} ${dir}/*)
  foreach(header IN LISTS ARGN)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "tavrine_export_headers: ${target}: no header ${source}")
    endif()
    file(RELATIVE_PATH leaf ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    set(text "// Generated: forwards to the library's own header.\n#include \"${source}\"\n")
    set(forwarder ${dir}/${leaf})
    set(old "")
    if(EXISTS ${forwarder})
      file(READ ${forwarder} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${forwarder} "${text}")
    endif()
    list(REMOVE_ITEM stale ${leaf})
  endforeach()
  foreach(leaf IN LISTS stale)
    file(REMOVE ${dir}/${leaf})
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
