# What `cmake --install` puts beside the program, and the Debian package that CPack makes of it.
# The desktop entry is named after the bundle identifier, so that the launcher, the notifications'
# desktop-entry hint and the badge's application:// address all find it.
include(GNUInstallDirs)

# The window class GTK gives the windows: the program's name (X11 matches the entry by it).
set(VARNELODE_WM_CLASS varnelode)
set(desktop_entry ${PROJECT_BINARY_DIR}/packaging/${VARNELODE_BUNDLE_ID}.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/varnelode.desktop.in ${desktop_entry} @ONLY)
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Each bundle PNG goes to the hicolor theme under its real size (128x128@2x.png is a 256 by 256 icon),
# read from the PNG header: the 8-byte signature, then IHDR with width and height as big-endian words.
file(GLOB bundle_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/icons/*.png)
set(installed_sizes)
foreach(icon ${bundle_icons})
    file(READ ${icon} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(WARNING "${icon} is not a PNG file; not installed")
        continue()
    endif()
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL height OR "${width}" IN_LIST installed_sizes)
        continue()
    endif()
    list(APPEND installed_sizes ${width})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${width}x${height}/apps
        RENAME ${VARNELODE_BUNDLE_ID}.png)
endforeach()

# The Debian package. The desktop and icon caches are refreshed by the triggers of the packages that own
# them, so the package needs no scripts of its own.
set(VARNELODE_PACKAGE_MAINTAINER "Varnelode <desktop@varnelode.com>" CACHE STRING
    "The maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Varnelode)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop application for the Varnelode web service")
set(CPACK_PACKAGE_DESCRIPTION "Shows the Varnelode web service in windows of its own, with a
status-bar icon listing the latest finds, desktop notifications for new notices,
an unread badge and a sign-in through the system browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARNELODE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VARNELODE_SITE_ORIGIN})
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libgtk-3-0, libayatana-appindicator3-1")
endif()
include(CPack)
