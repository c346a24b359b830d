# Hostile trees: ql, tl and dx, and the wcnt32 worker, run over a tree of every
# awkward kind of entry and are compared with an independent walk of it
# (hostile_test.cpp).
ql_test(utils_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp
        LIBS wcnt32core DEPENDS ql tl dx)
target_compile_definitions(utils_hostile_test PRIVATE HAVE_WCNT32)
# Its walks read ahead on several threads.
set_tests_properties(utils_hostile_test PROPERTIES LABELS threads)
