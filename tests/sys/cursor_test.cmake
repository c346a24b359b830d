# The walk's cursor on the host layer; its read-ahead runs worker threads, so
# the test joins the threads label (run under ThreadSanitizer too).
ql_test(sys_cursor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cursor_test.cpp LIBS os2sys)
set_tests_properties(sys_cursor_test PROPERTIES LABELS threads)
