# Concurrent change: ql, tl and dx walk a tree that a thread of the test keeps
# changing (churn_test.cpp).
ql_test(utils_churn_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/churn_test.cpp DEPENDS ql tl dx)
find_package(Threads REQUIRED)
target_link_libraries(utils_churn_test PRIVATE Threads::Threads)
set_tests_properties(utils_churn_test PROPERTIES LABELS threads)
