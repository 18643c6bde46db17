# `cmake --install` puts the program and its manual page under a prefix; `cpack -G DEB` (run by
# scripts/package.sh) makes a Debian package of the same, its library dependencies worked out by
# dpkg-shlibdeps.
include(GNUInstallDirs)

# The version the program reports, read from the one place that names it.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/startup/startup_sequence.h version_line REGEX "kVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+" QUILLBOX_VERSION "${version_line}")

install(TARGETS quillbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships manual pages compressed, without a time stamp in the gzip header.
find_program(QUILLBOX_GZIP gzip REQUIRED)
set(man_page ${CMAKE_BINARY_DIR}/quillbox.1.gz)
add_custom_command(OUTPUT ${man_page}
                   COMMAND ${QUILLBOX_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/quillbox.1 > ${man_page}
                   DEPENDS ${CMAKE_SOURCE_DIR}/man/quillbox.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${man_page})
# The program and its page are built together, so an install after building the program holds both.
add_dependencies(quillbox man_page)
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quillbox)
set(CPACK_PACKAGE_VERSION ${QUILLBOX_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillbox maintainers <maintainers@quillbox.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pop-up phone-message notes for work stations that share a directory")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A virtual PC with its own DOS runs a memory-resident message program: a hot key pops a
phone-message form over the work at hand, and F10 appends the note to the recipient's
message file in a directory the stations share. quillbox runs such a station in a terminal,
and sends and reads notes from the shell.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the program and its page: the static libraries and test programs are not installed.
set(CPACK_GENERATOR DEB)
include(CPack)

add_test(NAME package COMMAND ${CMAKE_SOURCE_DIR}/scripts/check_package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package PROPERTIES TIMEOUT 600)
