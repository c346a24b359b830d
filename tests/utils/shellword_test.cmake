# The command lines of /execute run through dash and bash, on formats made from
# the modelled pieces of the shell language (shellword_test.cpp); it links the
# tool's modules (qlcore).
ql_test(utils_shellword_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shellword_test.cpp LIBS qlcore)
