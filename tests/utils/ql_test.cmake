# ql: one test executable of the sources in tests/utils/ql/, which mirrors
# utils/ql/: end-to-end runs of the built program (options, formats, criteria,
# grep, execute, output and threads, on the fixture of ql.h) and unit tests of
# the tool's modules (shellline, namemacro, scanfile), which link them (qlcore).
file(GLOB ql_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ql/*_test.cpp)
ql_test(utils_ql_test SOURCES ${ql_test_sources} LIBS qlcore DEPENDS ql)
target_include_directories(utils_ql_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ql)
# The text search on a pool of threads, for the ThreadSanitizer run.
add_test(NAME utils_ql_threads COMMAND utils_ql_test --gtest_filter=QlThreads.*)
set_tests_properties(utils_ql_threads PROPERTIES LABELS threads)
