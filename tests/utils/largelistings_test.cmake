# Directories of thousands of entries: their status calls shared out between
# the workers, every size counted (largelistings_test.cpp).
ql_test(utils_largelistings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/largelistings_test.cpp DEPENDS ql tl wcnt32_walk_probe)
set_tests_properties(utils_largelistings_test PROPERTIES LABELS threads)
