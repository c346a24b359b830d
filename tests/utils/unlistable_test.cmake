# Directories that cannot be listed, met by ql, tl and dx on one thread and on
# eight (unlistable_test.cpp): the read-ahead runs, so it joins the threads label.
ql_test(utils_unlistable_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unlistable_test.cpp DEPENDS ql tl dx)
set_tests_properties(utils_unlistable_test PROPERTIES LABELS threads)
