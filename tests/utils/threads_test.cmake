# How many threads the tools run and what they are called (threads_test.cpp).
ql_test(utils_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp DEPENDS ql tl)
set_tests_properties(utils_threads_test PROPERTIES LABELS threads)
