# Few descriptors: ql, tl and the wcnt32 worker give the same answers at every
# descriptor limit from the least the tools need up, at every thread count
# (limits_test.cpp).
ql_test(utils_limits_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/limits_test.cpp DEPENDS ql tl wcnt32_walk_probe)
set_tests_properties(utils_limits_test PROPERTIES LABELS threads)
