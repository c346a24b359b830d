# The wcnt32 worker over the hostile tree (tests/support/hostiletree.h), its
# posts collected by a dialog of the window layer without a terminal.
ql_test(pm_wcnt32_hostile_test SOURCES ${src} LIBS wcnt32core)
# The worker reads ahead on a pool of threads and posts to the dialog's thread.
set_tests_properties(pm_wcnt32_hostile_test PROPERTIES LABELS threads)
