# CPack: a Debian package of the five tools and their manual pages.
#   cmake --build build && (cd build && cpack)      -> build/os2utils_<version>_<arch>.deb
# Included from the top CMakeLists.txt after every add_subdirectory, so that the
# package holds what the install rules of every folder install (bin/,
# share/man/man1/ and share/doc/os2utils/ below /usr).

# The package's own documents, installed with the tools into
# share/doc/os2utils: the copyright file and the changelog, compressed as Debian
# keeps it (gzip -9n: no name or time stamp, the same bytes each build). The
# changelog's latest entry is this version.
include(GNUInstallDirs)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog ql_changelog_top LIMIT_COUNT 1)
if(NOT ql_changelog_top MATCHES "^os2utils \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not version ${PROJECT_VERSION}: "
                      "${ql_changelog_top}")
endif()
find_program(QL_GZIP gzip REQUIRED)
set(ql_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${ql_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${QL_GZIP} ${CMAKE_CURRENT_LIST_DIR}/changelog
          ${ql_changelog_gz}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${ql_changelog_gz})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${ql_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "os2utils")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the os2utils team")
set(CPACK_PACKAGE_CONTACT "os2utils team <os2utils-team@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OS/2 file and environment utilities rebuilt for Linux")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The package dx (a visualization program) installs /usr/bin/dx as well. The
# README shows how to install the tools beside it under another prefix.
set(CPACK_DEBIAN_PACKAGE_CONFLICTS "dx")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Five small tools on one shared class library: ql finds files by wildcard,
kind, size, date and content and prints or runs formats for each match; tl
counts files and bytes; dx deletes matching files and emptied directories;
vn lists matching environment entries; wcnt32 shows the space used below
each directory in a terminal dialog. Drive letters, switch characters, path
separators and country settings come from environment variables (DRIVES,
SWITCHCHAR, PATHSEP, DATEFMT, TIMEFMT).")

# The dependencies are computed from the executables where dpkg-shlibdeps
# (dpkg-dev) is installed; otherwise the libraries they link are stated.
find_program(QL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncurses6 | libncursesw6, libtinfo6")
endif()

include(CPack)
