# wcnt32's walker and dialog procedure, driven through the window layer without a
# terminal (the sources of tests/pm/wcnt32/, one program on the fixture of
# wcnt32test.h), and its worker walk in a probe program of its own (run as nobody
# and with few descriptors).
add_executable(wcnt32_walk_probe ${CMAKE_CURRENT_SOURCE_DIR}/pm/wcnt32_walk_probe.cpp)
target_link_libraries(wcnt32_walk_probe PRIVATE wcnt32core)
file(GLOB wcnt32_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wcnt32/*_test.cpp)
ql_test(pm_wcnt32_test SOURCES ${wcnt32_test_sources} LIBS wcnt32core DEPENDS wcnt32_walk_probe)
target_include_directories(pm_wcnt32_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/wcnt32)
# The same tests with the worker reading ahead on eight threads, whatever the
# machine's processors, and on one, without read-ahead.
set_tests_properties(pm_wcnt32_test PROPERTIES ENVIRONMENT OS2UTILS_THREADS=8)
add_test(NAME pm_wcnt32_test_one_thread COMMAND pm_wcnt32_test)
set_tests_properties(pm_wcnt32_test_one_thread PROPERTIES ENVIRONMENT OS2UTILS_THREADS=1 TIMEOUT 900)
# The dialog thread and the worker meet here, and the worker's read-ahead runs
# a pool of threads: run under ThreadSanitizer too.
set_tests_properties(pm_wcnt32_test pm_wcnt32_test_one_thread PROPERTIES LABELS threads)
