# The host layer's runtime services; the test also reaches the layer's inside
# (the drive table and path resolution of private/internal.h).
ql_test(sys_runtime_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp LIBS os2sys_private)
