# RegExp: the module's tests (the sources of tests/lib/regexp/, one program),
# and those where threads meet as a test of its own, labelled for the
# ThreadSanitizer run.
if(TARGET ql_regexp)
  file(GLOB regexp_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/regexp/*_test.cpp)
  ql_test(lib_regexp_test SOURCES ${regexp_test_sources} LIBS ql_regexp)
  target_include_directories(lib_regexp_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/regexp)
  add_test(NAME lib_regexp_threads COMMAND lib_regexp_test --gtest_filter=RegExpThreads.*)
  set_tests_properties(lib_regexp_threads PROPERTIES LABELS threads TIMEOUT 900)
endif()
