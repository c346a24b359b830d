# The tree walker's benchmark programs (bench/walk.sh runs them).
if(TARGET ql_dir)
  foreach(prog walk_match walk_sizes)
    add_executable(${prog} ${CMAKE_CURRENT_SOURCE_DIR}/${prog}.cpp)
    target_link_libraries(${prog} PRIVATE ql_dir)
  endforeach()
endif()
