# The window layer (pm/win: our own Presentation Manager calls on ncurses) and
# the disk-usage dialog program wcnt32, which links the layer and the host layer
# os2sys and nothing of lib/.
find_package(Curses REQUIRED)
find_package(Threads REQUIRED)

file(GLOB PMWIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
add_library(pmwin STATIC ${PMWIN_SOURCES})
target_include_directories(pmwin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/win ${CMAKE_SOURCE_DIR}/sys)
target_include_directories(pmwin PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(pmwin PUBLIC ${CURSES_LIBRARIES} Threads::Threads)

set(WCNT32_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wcnt32res.cpp)

add_executable(wcnt32 ${WCNT32_SOURCES})
target_link_libraries(wcnt32 PRIVATE pmwin os2sys)
install(TARGETS wcnt32 RUNTIME DESTINATION bin)

# The same program without its entry point (main is named wcnt32Main), for the
# tests and the benchmark that drive its dialog procedure and walker directly.
add_library(wcnt32core OBJECT ${WCNT32_SOURCES})
target_compile_definitions(wcnt32core PRIVATE WCNT32_MAIN=wcnt32Main)
target_include_directories(wcnt32core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(wcnt32core PUBLIC pmwin os2sys)
