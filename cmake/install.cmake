# What `cmake --install` puts where, and the Debian package made of the same
# files (cpack, or scripts/package).
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/deniscope.1.in ${PROJECT_BINARY_DIR}/deniscope.1 @ONLY)

install(TARGETS deniscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/deniscope.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/deniscope.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME deniscope)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_deniscope DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/deniscope.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(DENISCOPE_PACKAGE_MAINTAINER "deniscope developers <deniscope@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deniscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "explain AWS authorization failures and safely simulate IAM permissions")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # deniscope_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DENISCOPE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "deniscope runs beside the AWS CLI and calls AWS only through it, with the
user's own profiles and credentials. It explains why an AWS request failed,
finds which policy layer denied an access, and simulates IAM permissions
with IAM policy simulation.")
# The C++ runtime and RE2 are linked in; dpkg-shlibdeps finds what is left
# (the C library). libcurl is opened only when the public Service
# Authorization Reference is read, so it is recommended, not required.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "awscli, libcurl4, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
