# Operands resolved once: dx, tl and ql while names are swapped under them, in a
# working directory deeper than a host path and in an unreadable directory
# (resolve_test.cpp).
ql_test(utils_resolve_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resolve_test.cpp DEPENDS ql tl dx)
# dx walks with eight threads while a name is swapped.
set_tests_properties(utils_resolve_test PROPERTIES LABELS threads)
