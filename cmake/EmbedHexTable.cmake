# cmake -DINPUT=<table.hex> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DSIZE=<bytes>
#       -P EmbedHexTable.cmake
# Turns a hexadecimal table ('#' starts a comment line) into a constant byte
# array, so the program and the test servers read one file.
foreach(var INPUT OUTPUT SYMBOL SIZE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedHexTable: ${var} is not set")
  endif()
endforeach()

file(STRINGS "${INPUT}" lines)
set(hex "")
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]" "" compact "${line}")
  if(NOT compact MATCHES "^([0-9a-fA-F][0-9a-fA-F])+$")
    message(FATAL_ERROR "EmbedHexTable: ${INPUT}: not a line of hex bytes: ${line}")
  endif()
  string(APPEND hex "${compact}")
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," row "${compact}")
  string(APPEND body "    ${row}\n")
endforeach()

string(LENGTH "${hex}" digits)
math(EXPR count "${digits} / 2")
if(NOT count EQUAL SIZE)
  message(FATAL_ERROR "EmbedHexTable: ${INPUT} holds ${count} bytes, ${SIZE} expected")
endif()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "extern const unsigned char ${SYMBOL}[${SIZE}];\n"
  "const unsigned char ${SYMBOL}[${SIZE}] = {\n${body}};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
