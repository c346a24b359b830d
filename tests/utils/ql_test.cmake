# ql: end-to-end runs of the built program (ql_test.cpp) and unit tests of its
# command-line quoting, required-literal and text-search modules, compiled from
# the tool's own sources (ql_units.cpp).
if(TARGET ql)
  file(GLOB QL_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/utils/ql/*.cpp)
  list(REMOVE_ITEM QL_TOOL_SOURCES ${CMAKE_SOURCE_DIR}/utils/ql/main.cpp)
  ql_test(utils_ql_test
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/ql_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ql_units.cpp
                  ${QL_TOOL_SOURCES}
          LIBS oslib
          DEPENDS ql)
  target_include_directories(utils_ql_test PRIVATE ${CMAKE_SOURCE_DIR}/utils/ql)
endif()
