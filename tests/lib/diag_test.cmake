# The diagnostics test and its probe: every check that fails ends the program, and
# the layer writes its files in the current directory, so the test runs the probe
# in a temporary directory.
add_executable(diag_probe ${CMAKE_CURRENT_SOURCE_DIR}/lib/diag_probe.cpp)
target_link_libraries(diag_probe PRIVATE ql_diag)
ql_test(lib_diag_test SOURCES ${src} LIBS ql_diag DEPENDS diag_probe)
