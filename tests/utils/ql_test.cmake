# ql: end-to-end runs of the built program (ql_test.cpp) and unit tests of its
# command-line quoting and text-search modules (ql_units.cpp),
# which link the tool's modules (qlcore).
ql_test(utils_ql_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ql_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ql_units.cpp
        LIBS qlcore
        DEPENDS ql)
# The text search on a pool of threads, for the ThreadSanitizer run.
add_test(NAME utils_ql_threads COMMAND utils_ql_test --gtest_filter=QlThreads.*)
set_tests_properties(utils_ql_threads PROPERTIES LABELS threads)
