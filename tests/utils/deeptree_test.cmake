# Deep trees: ql, tl and dx on chains of directories deeper than the stack or
# the descriptor limit allow (deeptree_test.cpp).
ql_test(utils_deeptree_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/deeptree_test.cpp DEPENDS ql tl dx)
# One thread and eight compared: its walks read ahead on several threads.
set_tests_properties(utils_deeptree_test PROPERTIES LABELS threads)
