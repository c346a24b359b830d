# The disk-usage dialog program wcnt32, which links the window layer pmwin
# (pm/CMakeLists.txt) and the host layer os2sys and nothing of lib/.

set(WCNT32_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32list.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32worker.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32res.cpp)

add_executable(wcnt32 ${WCNT32_SOURCES})
target_link_libraries(wcnt32 PRIVATE pmwin os2sys)
ql_tool(wcnt32)

# The same program without its entry point (main is named wcnt32Main), for the
# tests and the benchmark that drive its dialog procedure and walker directly.
add_library(wcnt32core OBJECT ${WCNT32_SOURCES})
target_compile_definitions(wcnt32core PRIVATE WCNT32_MAIN=wcnt32Main)
target_include_directories(wcnt32core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(wcnt32core PUBLIC pmwin os2sys)
