# wcnt32 end to end: the built program in a real terminal (tmux) and without one.
ql_test(pm_wcnt32_term_test SOURCES ${src} DEPENDS wcnt32)
