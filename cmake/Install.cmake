# Install layout for a Linux desktop: the client under bin/, its desktop entry,
# AppStream metadata and hicolor icons under share/; and the Debian package
# built from it (scripts/package.sh).
include(GNUInstallDirs)

set(TAVIREL_APP_ID "id.tavirel.Tavirel")
set(data_dir ${PROJECT_SOURCE_DIR}/data)

option(TAVIREL_INSTALL_DEMO_SERVICE "Install the local demo lending service beside the client" ON)

if(TAVIREL_BUILD_UI)
  install(TARGETS tavirel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS tavirel-pdf RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tavirel)
  install(FILES ${data_dir}/${TAVIREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${data_dir}/${TAVIREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${data_dir}/icons/${TAVIREL_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${data_dir}/icons/${size}x${size}/${TAVIREL_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
if(TAVIREL_INSTALL_DEMO_SERVICE)
  install(TARGETS tavirel-demo-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_PACKAGE_NAME tavirel)
set(CPACK_PACKAGE_VENDOR "Tavirel")
set(CPACK_PACKAGE_CONTACT "Tavirel developers <dev@tavirel.id>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Digital Library Tavirel - desktop client of the e-book lending service")
set(CPACK_PACKAGE_DESCRIPTION
    "Members sign in, browse and search the library's catalogue, borrow up to three books, read them with\n"
    "annotations and copy passages with their citation. Includes tavirel-demo-service, a local lending\n"
    "service for trying the client.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavirel.id/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Shared-library dependencies come from dpkg-shlibdeps; what is loaded at run
# time without being linked (the web engine's helper process, the SVG icon
# plugin) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, libqt6svg6, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
