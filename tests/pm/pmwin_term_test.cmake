# The window layer in a real terminal: a probe program on the layer, run in tmux.
add_executable(pmwin_probe ${CMAKE_CURRENT_SOURCE_DIR}/pm/pmwin_probe.cpp)
target_link_libraries(pmwin_probe PRIVATE pmwin)
ql_test(pm_pmwin_term_test SOURCES ${src} DEPENDS pmwin_probe)
