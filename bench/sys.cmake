# The host layer's benchmark program (bench/sys.sh runs it).
if(TARGET os2sys)
  add_executable(sys_walk ${CMAKE_CURRENT_LIST_DIR}/sys_walk.cpp)
  target_link_libraries(sys_walk PRIVATE os2sys)
endif()
