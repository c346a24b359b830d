# The option parser test and its probe: option errors end the program, so the
# test runs them in the probe and checks its standard error and exit code.
add_executable(getopt_probe ${CMAKE_CURRENT_SOURCE_DIR}/lib/getopt_probe.cpp)
target_link_libraries(getopt_probe PRIVATE ql_getopt)
target_include_directories(getopt_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lib)
ql_test(lib_getopt_test SOURCES ${src} LIBS ql_getopt DEPENDS getopt_probe)
target_include_directories(lib_getopt_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/lib)
