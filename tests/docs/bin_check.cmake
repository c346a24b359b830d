# Checks that the folder BIN holds exactly the tools of TOOLS (comma-separated),
# each an executable ELF file, and nothing else: the README puts the build's bin/
# on PATH, where a test or probe program would shadow a command of the system.
# Run with cmake -P; fails with a message naming what is missing or extra.
cmake_minimum_required(VERSION 3.25)

foreach(var BIN TOOLS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bin_check: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" tools "${TOOLS}")

set(problems "")
foreach(tool IN LISTS tools)
  set(exe "${BIN}/${tool}")
  if(NOT EXISTS "${exe}" OR IS_DIRECTORY "${exe}")
    string(APPEND problems "  ${tool} is missing\n")
  else()
    file(READ "${exe}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      string(APPEND problems "  ${tool} is not an executable (ELF) file\n")
    endif()
  endif()
endforeach()

file(GLOB present RELATIVE "${BIN}" "${BIN}/*")
foreach(name IN LISTS present)
  if(NOT name IN_LIST tools)
    string(APPEND problems "  ${name} is there but is none of the tools\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "bin_check: ${BIN}:\n${problems}")
endif()
message(STATUS "bin_check: ${BIN} holds ${TOOLS} and nothing else")
