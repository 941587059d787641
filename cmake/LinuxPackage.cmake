# The Debian package (scripts/package linux): `cpack --config CPackConfig.cmake -G DEB` in a build tree.
# It installs as a Linux desktop program does: the program and the tools folder that it looks for beside
# itself in /usr/lib/lumivo (lumivo finds its resource directory through the real path of its executable,
# so a link on PATH does not move it), /usr/bin/lumivo linked to it, a desktop entry and an icon.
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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivo)
set(CPACK_PACKAGE_VENDOR Lumivo)
set(CPACK_PACKAGE_CONTACT "Lumivo maintainers <maintainers@lumivo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Android screen mirroring with APK install feedback")
set(CPACK_PACKAGE_DESCRIPTION
    "Lists the Android devices that the adb server sees, as cards with model, Android version, screen \
size and battery level, and starts scrcpy to mirror the one clicked. APK installs dropped onto the mirror \
window are reported in Lumivo's window.")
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
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adb, scrcpy")
include(CPack)
