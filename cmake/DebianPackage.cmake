# `cpack -G DEB` in the build folder makes an installable Debian package of what `cmake --install`
# puts in place, with the library dependencies found by dpkg-shlibdeps.

# What Debian asks of every package: the copyright, a changelog and a manual page, compressed
# reproducibly (no name or time stamp in the gzip header).
find_program(ZANIFA_GZIP gzip REQUIRED)
set(ZANIFA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zanifa)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/zanifa.1 ${CMAKE_BINARY_DIR}/debian/zanifa.1 @ONLY)
set(ZANIFA_COMPRESSED)
foreach(doc changelog zanifa.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/${doc}.gz
                     COMMAND ${ZANIFA_GZIP} -9nc ${CMAKE_BINARY_DIR}/debian/${doc} > ${CMAKE_BINARY_DIR}/debian/${doc}.gz
                     DEPENDS ${CMAKE_BINARY_DIR}/debian/${doc} VERBATIM)
  list(APPEND ZANIFA_COMPRESSED ${CMAKE_BINARY_DIR}/debian/${doc}.gz)
endforeach()
add_custom_target(zanifa_package_docs ALL DEPENDS ${ZANIFA_COMPRESSED})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${ZANIFA_DOC_DIR})
install(FILES ${CMAKE_BINARY_DIR}/debian/zanifa.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zanifa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zanifa developers <dev@zanifa.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "proofreads messages before they are sent")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "A tray utility for the X11 desktop. In a messenger from its list the first\n"
       "Enter is held back, the message is fixed by an OpenAI-compatible\n"
       "chat-completions service (OpenRouter, OpenAI, a local Ollama or LM Studio)\n"
       "and pasted back in place, where the application's undo takes it back. The\n"
       "next Enter sends it. A hotkey fixes the selected text in any application.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's X11 and Wayland platform plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland")
# A Secret Service for the keys; Qt's own texts in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager, qt6-translations-l10n")
include(CPack)
