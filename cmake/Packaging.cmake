# Installation into a prefix (`cmake --install build --prefix DIR`) and the Debian package
# (`cpack -G DEB` in the build folder). Everything installed is found through the prefix alone.
include(GNUInstallDirs)

set(VARNHOLT_APP_ID org.varnholt.Varnholt)
set(VARNHOLT_HOMEPAGE "https://varnholt.org" CACHE STRING
    "The project's web address; software centres fetch the screenshot from <address>/screenshot.png")

install(TARGETS varnholt-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/varnholt-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(VARNHOLT_BUILD_GUI)
    install(TARGETS varnholt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${VARNHOLT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${VARNHOLT_APP_ID}.metainfo.xml.in
        ${PROJECT_BINARY_DIR}/packaging/${VARNHOLT_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${VARNHOLT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(icons ${PROJECT_SOURCE_DIR}/packaging/icons)
    install(FILES ${icons}/${VARNHOLT_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 48 256)
        install(FILES ${icons}/${VARNHOLT_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${VARNHOLT_APP_ID}.png)
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnholt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Varnholt)
set(CPACK_PACKAGE_CONTACT "Varnholt maintainers <maintainers@varnholt.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join MP3 and MP2 files without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnholt joins MPEG audio files (MP3, MP2) into one file without re-encoding: it copies\n"
    "each input's audio, without its tags, in list order, and can give the output fresh ID3v1\n"
    "and ID3v2.3 tags and a CUE sheet with one track per input. The package holds the\n"
    "desktop program varnholt and the command-line front end varnholt-cli.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VARNHOLT_HOMEPAGE})
# The runtime dependencies are those dpkg-shlibdeps finds for the installed programs (Qt, and the
# audio libraries of the codec layer: libmpg123, libsoxr, libmp3lame, libtwolame, libebur128).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's own translations are built in; Qt's (its dialogs and standard buttons) come from
# Qt's translations package.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
include(CPack)
