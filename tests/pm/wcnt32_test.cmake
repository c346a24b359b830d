# wcnt32's walker and dialog procedure, driven through the window layer without a terminal.
ql_test(pm_wcnt32_test SOURCES ${src} LIBS wcnt32core)
# The dialog thread and the worker meet here: run under ThreadSanitizer too.
set_tests_properties(pm_wcnt32_test PROPERTIES LABELS threads)
