# The module's tests and the probe program they run under strace.
add_executable(dir_probe ${CMAKE_CURRENT_SOURCE_DIR}/lib/dir_probe.cpp)
target_link_libraries(dir_probe PRIVATE ql_dir)
ql_test(lib_dir_test SOURCES ${src} LIBS ql_dir DEPENDS dir_probe)
