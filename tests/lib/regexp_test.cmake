# RegExp: the module's tests, and those where threads meet as a test of its own,
# labelled for the ThreadSanitizer run.
if(TARGET ql_regexp)
  ql_test(lib_regexp_test SOURCES ${src} LIBS ql_regexp)
  add_test(NAME lib_regexp_threads COMMAND lib_regexp_test --gtest_filter=RegExpThreads.*)
  set_tests_properties(lib_regexp_threads PROPERTIES LABELS threads TIMEOUT 900)
endif()
