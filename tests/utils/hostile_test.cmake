# Hostile trees: ql, tl and dx, and the wcnt32 worker when it is built, run over
# a tree of every awkward kind of entry and are compared with an independent
# walk of it (hostile_test.cpp).
if(TARGET ql AND TARGET tl AND TARGET dx)
  set(hostile_libs "")
  if(TARGET wcnt32core)
    set(hostile_libs wcnt32core)
  endif()
  ql_test(utils_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp
          LIBS ${hostile_libs} DEPENDS ql tl dx)
  if(TARGET wcnt32core)
    target_compile_definitions(utils_hostile_test PRIVATE HAVE_WCNT32)
  endif()
endif()
