# dx: end-to-end runs of the built program (the sources of tests/utils/dx/, one
# program on the fixture of dxtest.h): deletions, options, trees that change
# during a run, the record of what was deleted.
file(GLOB dx_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dx/*_test.cpp)
ql_test(utils_dx_test SOURCES ${dx_test_sources} DEPENDS dx)
target_include_directories(utils_dx_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dx)
