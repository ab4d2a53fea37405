# Install layout for a Linux desktop: the client under bin/, its desktop entry,
# AppStream metadata and hicolor icons under share/; and the Debian packages
# built from it (scripts/package.sh): "tavirel", the client, and
# "tavirel-demo", the local demo lending service, so that installing the
# client never installs a service.
include(GNUInstallDirs)
# Whatever names no component belongs to the client.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME client)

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
  install(TARGETS tavirel-demo-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
endif()

set(CPACK_PACKAGE_NAME tavirel)
set(CPACK_PACKAGE_VENDOR "Tavirel")
set(CPACK_PACKAGE_CONTACT "Tavirel developers <dev@tavirel.id>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Digital Library Tavirel - desktop client of the e-book lending service")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavirel.id/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client)
if(TAVIREL_INSTALL_DEMO_SERVICE)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Shared-library dependencies come from dpkg-shlibdeps, per package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME tavirel)
set(CPACK_DEBIAN_CLIENT_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Digital Library Tavirel - desktop client of the e-book lending service\n"
    "Members sign in, browse and search the library's catalogue, borrow up to three books, read them with\n"
    "annotations and copy passages with their citation.")
# What is loaded at run time without being linked (the web engine's helper
# process, the SVG icon plugin) is named here.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt6webenginecore6-bin, libqt6svg6, hicolor-icon-theme")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "qt6-wayland")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME tavirel-demo)
set(CPACK_DEBIAN_DEMO_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "Local demo lending service for Digital Library Tavirel\n"
    "tavirel-demo-service answers the lending protocol with a small built-in catalogue and demo members,\n"
    "for trying and testing the client. Not for production use.")
include(CPack)
