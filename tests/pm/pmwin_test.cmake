# The window layer, driven without a terminal.
ql_test(pm_pmwin_test SOURCES ${src} LIBS pmwin)
