# The module's tests (the sources of tests/lib/dir/, one program on the fixture
# of dirtest.h) and the probe program they run under strace.
add_executable(dir_probe ${CMAKE_CURRENT_SOURCE_DIR}/lib/dir_probe.cpp)
target_link_libraries(dir_probe PRIVATE ql_dir)
file(GLOB dir_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dir/*_test.cpp)
ql_test(lib_dir_test SOURCES ${dir_test_sources} LIBS ql_dir DEPENDS dir_probe)
target_include_directories(lib_dir_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dir)
