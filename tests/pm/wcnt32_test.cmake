# wcnt32's walker and dialog procedure, driven through the window layer without a
# terminal, and its worker walk in a probe program of its own (run as nobody and
# with few descriptors).
add_executable(wcnt32_walk_probe ${CMAKE_CURRENT_SOURCE_DIR}/pm/wcnt32_walk_probe.cpp)
target_link_libraries(wcnt32_walk_probe PRIVATE wcnt32core)
ql_test(pm_wcnt32_test SOURCES ${src} LIBS wcnt32core DEPENDS wcnt32_walk_probe)
# The dialog thread and the worker meet here, and the worker's read-ahead runs
# a pool of threads: run under ThreadSanitizer too.
set_tests_properties(pm_wcnt32_test PROPERTIES LABELS threads)
