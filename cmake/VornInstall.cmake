# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop install: cmake --install BUILD --prefix ~/.local puts the program,
# its menu entry and its icon where a freedesktop desktop finds them; the
# Debian package (cpack -G DEB from the build tree) installs the same below
# /usr, with the AppStream metainfo, the manual page and the package's own
# copyright and changelog files.
include(GNUInstallDirs)

if(TARGET vorn)
  install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The usage recorder and vorn-usage, and the user unit that runs the
# recorder. The unit names the program where this install puts it, so it
# is written at install time (the prefix of --prefix or of the package).
if(TARGET vorn-recorder)
  install(TARGETS vorn-recorder vorn-usage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/data/vorn-recorder.service\" unit)
    string(REPLACE \"@VORN_RECORDER_PATH@\"
           \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorn-recorder\" unit \"\${unit}\")
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
    message(STATUS \"Installing: \${dir}/vorn-recorder.service\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(WRITE \"\${dir}/vorn-recorder.service\" \"\${unit}\")
  ")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/vorn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon at every size a tray or menu asks for, rendered at build time.
set(VORN_ICON_SIZES 16 24 32 48 64 128 256)
if(TARGET vorn-icons)
  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icon_files)
  foreach(n IN LISTS VORN_ICON_SIZES)
    list(APPEND icon_files ${icon_dir}/${n}x${n}/vorn.png)
  endforeach()
  add_custom_command(
    OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vorn-icons> ${icon_dir} ${VORN_ICON_SIZES}
    DEPENDS vorn-icons
    COMMENT "Rendering the program icon"
    VERBATIM)
  add_custom_target(vorn_icon_files ALL DEPENDS ${icon_files})
  foreach(n IN LISTS VORN_ICON_SIZES)
    install(FILES ${icon_dir}/${n}x${n}/vorn.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps)
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/org.vorn.vorn.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the package's changelog, compressed as Debian expects
# (-n: no name or time stamp, so the bytes do not depend on the build).
set(gz_dir ${PROJECT_BINARY_DIR}/gz)
add_custom_command(
  OUTPUT ${gz_dir}/vorn.1.gz ${gz_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
  COMMAND sh -c "gzip -9n < '${PROJECT_SOURCE_DIR}/docs/vorn.1' > '${gz_dir}/vorn.1.gz'"
  COMMAND sh -c "gzip -9n < '${PROJECT_SOURCE_DIR}/data/changelog' > '${gz_dir}/changelog.gz'"
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/vorn.1 ${PROJECT_SOURCE_DIR}/data/changelog
  VERBATIM)
add_custom_target(vorn_gz_files ALL DEPENDS ${gz_dir}/vorn.1.gz ${gz_dir}/changelog.gz)
install(FILES ${gz_dir}/vorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${gz_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: vorn_<version>_<arch>.deb. The libraries come from the
# binary (dpkg-shlibdeps); the fonts the windows ask for, the Wayland
# platform plugin and the session bus the tray icon talks to are named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VORN developers <vorn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop network-traffic meter")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VORN reads the kernel's interface counters once a second and shows, per\n"
    "interface and direction, the current, peak and average rate in kbps, in a\n"
    "narrow strip on top of other windows or in a full view of every\n"
    "interface.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-wayland, dbus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
