# Installs the build BUILD_DIR into the empty prefix PREFIX and checks that each
# tool of TOOLS (comma-separated) is there as an executable in bin/ and its manual
# page in share/man/man1/ (compressed or not), and that nothing else lands in
# bin/. Run with cmake -P; fails with a message naming what is missing.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR PREFIX TOOLS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_check: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" tools "${TOOLS}")

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install_check: cmake --install failed (${rc}):\n${out}${err}")
endif()

set(problems "")
foreach(tool IN LISTS tools)
  set(exe "${PREFIX}/bin/${tool}")
  if(NOT EXISTS "${exe}" OR IS_DIRECTORY "${exe}")
    string(APPEND problems "  bin/${tool} is not installed\n")
  else()
    file(READ "${exe}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      string(APPEND problems "  bin/${tool} is not an executable (ELF) file\n")
    endif()
  endif()
  if(NOT EXISTS "${PREFIX}/share/man/man1/${tool}.1.gz" AND
     NOT EXISTS "${PREFIX}/share/man/man1/${tool}.1")
    string(APPEND problems "  share/man/man1/${tool}.1 is not installed\n")
  endif()
endforeach()

file(GLOB installed RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
foreach(name IN LISTS installed)
  if(NOT name IN_LIST tools)
    string(APPEND problems "  bin/${name} is installed but is none of the tools\n")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
if(problems)
  message(FATAL_ERROR "install_check:\n${problems}")
endif()
message(STATUS "install_check: ${TOOLS} and their pages install under the prefix")
