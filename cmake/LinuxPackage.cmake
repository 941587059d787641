# The Debian package (scripts/package linux): `cpack --config CPackConfig.cmake -G DEB` in a build tree.
# It installs as a Linux desktop program does: the program and the tools folder that it looks for beside
# itself in /usr/lib/lumivo (lumivo finds its resource directory through the real path of its executable,
# so a link on PATH does not move it), /usr/bin/lumivo linked to it, a desktop entry, an icon, AppStream
# metadata for software centres, and the documentation.
# These rules belong to the "deb" component alone and stay out of a plain `cmake --install`, which keeps
# the folder that runs where it lies.
include(GNUInstallDirs)
set(LUMIVO_DEB_LIBDIR lib/lumivo)
install(TARGETS lumivo RUNTIME DESTINATION ${LUMIVO_DEB_LIBDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/tools-README.txt DESTINATION ${LUMIVO_DEB_LIBDIR}/tools RENAME README.txt
        COMPONENT deb EXCLUDE_FROM_ALL)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
file(CREATE_LINK ../${LUMIVO_DEB_LIBDIR}/lumivo ${CMAKE_BINARY_DIR}/deb/lumivo SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/deb/lumivo DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/linux/lumivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/linux/lumivo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/linux/app.lumivo.Lumivo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT deb EXCLUDE_FROM_ALL)

# /usr/share/doc/lumivo as Debian's policy has it: the copyright in its machine-readable format and the
# changelog compressed with `gzip -9n` (no name, no time stamp: the same bytes from every build). The
# README stays uncompressed, although larger than policy's 4 kB: the window's hints send a user to it.
set(LUMIVO_DEB_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lumivo)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/changelog)
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/linux/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/deb/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES packaging/linux/copyright README.md ${CMAKE_BINARY_DIR}/deb/changelog.gz
        DESTINATION ${LUMIVO_DEB_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivo)
set(CPACK_PACKAGE_VENDOR Lumivo)
set(CPACK_PACKAGE_CONTACT "Lumivo maintainers <maintainers@lumivo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of Debian's long description stay under 80 columns; CPack indents each one.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Lumivo shows the Android devices that the adb server sees as cards, with"
  "their model, Android version, screen size, serial number and battery"
  "level, and follows them as they come and go. A click on a card starts"
  "scrcpy to mirror that device."
  "APK files dropped on a card, or chosen from its menu, are installed on"
  "that device (dropped beside the cards, on every ready device), with the"
  "progress and the package manager's answer in the window; installs dropped"
  "onto the mirror window are reported too.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumivo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the Qt, C++ and C libraries the program links, at the versions it was built with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Lumivo runs without them and says what is missing; it is of little use without either.
# The window's icon is an SVG, which Qt reads through a plugin that no library dependency brings in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adb, scrcpy, libqt6svg6")
include(CPack)
