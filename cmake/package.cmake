# The installed program: the executable, its window module and the editor (the build's own
# copy beside the executable, build/web, unless QUOR_PACKAGE_WEB_DIR names another folder)
# as web/ in one application folder (lib/quorvel, the folder the updater replaces), a
# command on the PATH, the desktop entry and the icon.
# `cpack` makes a .deb whose dependencies dpkg-shlibdeps computes from the executable and
# the module.

set(QUOR_PACKAGE_WEB_DIR "" CACHE PATH
  "Editor frontend folder to install as web/ beside the executable (empty: the build's web/)")
set(quor_app_dir lib/quorvel)

install(TARGETS quorvel RUNTIME DESTINATION ${quor_app_dir})
# The window module beside the executable, where a windowed run looks for it.
if(TARGET quorvel_window)
  install(TARGETS quorvel_window LIBRARY DESTINATION ${quor_app_dir})
endif()
if(QUOR_PACKAGE_WEB_DIR)
  install(DIRECTORY ${QUOR_PACKAGE_WEB_DIR}/ DESTINATION ${quor_app_dir}/web)
else()
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION ${quor_app_dir}/web)
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
# A link, so that the resources folder (links resolved) is the application folder.
file(CREATE_LINK ../${quor_app_dir}/quorvel ${CMAKE_BINARY_DIR}/packaging/quorvel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvel DESTINATION bin)

set(quor_icon_name app.quorvel.desktop)
set(quor_icon_svg ${CMAKE_SOURCE_DIR}/packaging/linux/${quor_icon_name}.svg)
install(FILES packaging/linux/${quor_icon_name}.desktop DESTINATION share/applications)
install(FILES ${quor_icon_svg} DESTINATION share/icons/hicolor/scalable/apps)
find_program(QUOR_RSVG rsvg-convert)
if(QUOR_RSVG)
  set(quor_icon_pngs)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}/${quor_icon_name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
      COMMAND ${QUOR_RSVG} -w ${size} -h ${size} ${quor_icon_svg} -o ${png}
      DEPENDS ${quor_icon_svg} VERBATIM)
    list(APPEND quor_icon_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(quor_icons ALL DEPENDS ${quor_icon_pngs})
else()
  message(STATUS "rsvg-convert not found: the package carries the SVG icon only")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "澄篇 Quorvel, a writing studio for serial novels, screenplays and short dramas")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel developers <dev@quorvel.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened on first use rather than linked (core/shared_library.hpp), so dpkg-shlibdeps does
# not see them; CPack adds what it computes to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libsecret-1-0, libarchive13")
set(CPACK_STRIP_FILES ON)
include(CPack)
