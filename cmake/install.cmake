# What `make install` puts under the prefix, and the Debian package CPack makes of it
# (`make package`): the engine and the author's tool (with the companion program it hands work
# to, which must stay beside it), their man pages, the desktop entry, the icon, the AppStream
# metadata and the game MIME type, and the plugin headers.
include(GNUInstallDirs)

set(TSUMUGI_APP_ID org.tsumugi.Tsumugi)

install(TARGETS tsumugi tsumugi-tool tsumugi-tool-engine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/tsumugi.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/doc/tsumugi-tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/${TSUMUGI_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${TSUMUGI_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/${TSUMUGI_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/tsumugi-game.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${TSUMUGI_APP_ID}.xml)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The C headers plugins compile against, once the tree has them.
if(EXISTS ${CMAKE_SOURCE_DIR}/include/tsumugi)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tsumugi DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# The Debian package. Its library dependencies come from dpkg-shlibdeps over the installed
# programs; what the programs open at run time without linking is added by hand: the GL and
# EGL dispatch libraries libepoxy loads.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tsumugi)
set(CPACK_PACKAGE_VENDOR "The Tsumugi developers")
set(CPACK_PACKAGE_CONTACT "The Tsumugi developers <tsumugi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runtime for visual-novel games")
set(CPACK_PACKAGE_DESCRIPTION
    "Tsumugi runs visual-novel games: sprites composited on the GPU, typed text, music and\nvoices, transitions, movies, a backlog and save slots. tsumugi-tool builds and checks a\ngame's archives and scripts and starts new games.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
