# ql: end-to-end runs of the built program (ql_test.cpp) and unit tests of its
# command-line quoting and text-search modules (ql_units.cpp),
# which link the tool's modules (qlcore).
ql_test(utils_ql_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ql_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ql_units.cpp
        LIBS qlcore
        DEPENDS ql)
