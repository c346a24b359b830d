# Hostile trees: ql, tl and dx run over a tree of every awkward kind of entry
# and are compared with an independent walk of it (tests/support/hostiletree.h).
ql_test(utils_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp DEPENDS ql tl dx)
# Its walks read ahead on several threads.
set_tests_properties(utils_hostile_test PROPERTIES LABELS threads)
