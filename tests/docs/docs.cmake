# Users' documentation and install rules, checked by ctest:
#  - docs_manpages: every manual page formats without a warning (groff -ww,
#    mandoc -T lint, man -l) and describes every option and macro the built tools
#    list (tests/docs/manlint); skipped (exit 77) where no formatter is installed;
#  - docs_install: `cmake --install` into a temporary prefix puts each built tool
#    into bin/ and its page into share/man/man1/ (tests/docs/install_check.cmake);
#  - docs_bin: bin/ of the build directory, which the README puts on PATH, holds
#    the built tools and nothing else (tests/docs/bin_check.cmake).
# Included from tests/CMakeLists.txt, after every tool folder has been added.
add_test(NAME docs_manpages
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/manlint ${CMAKE_SOURCE_DIR}/docs/man
                 ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(docs_manpages PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

set(docs_built_tools "")
foreach(tool ql tl dx vn wcnt32)
  if(TARGET ${tool})
    list(APPEND docs_built_tools ${tool})
  endif()
endforeach()
string(REPLACE ";" "," docs_tool_list "${docs_built_tools}")
add_test(NAME docs_install
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/docs-install-root
                 -DTOOLS=${docs_tool_list}
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
set_tests_properties(docs_install PROPERTIES TIMEOUT 120)

add_test(NAME docs_bin
         COMMAND ${CMAKE_COMMAND} -DBIN=${CMAKE_BINARY_DIR}/bin -DTOOLS=${docs_tool_list}
                 -P ${CMAKE_CURRENT_LIST_DIR}/bin_check.cmake)
