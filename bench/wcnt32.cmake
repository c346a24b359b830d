# wcnt32's worker walk (bench/wcnt32.sh and the wcnt32_ftw workload run it).
if(TARGET wcnt32core)
  add_executable(wcnt32_ftw ${CMAKE_CURRENT_LIST_DIR}/wcnt32_ftw.cpp)
  target_link_libraries(wcnt32_ftw PRIVATE wcnt32core)
endif()
