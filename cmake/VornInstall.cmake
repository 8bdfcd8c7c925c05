# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop install: cmake --install BUILD --prefix ~/.local puts the programs,
# their menu entries and the icon where a freedesktop desktop finds them; the
# Debian package (cpack -G DEB from the build tree) installs the same below
# /usr, with the AppStream metainfo, the manual pages and the package's own
# copyright and changelog files.
include(GNUInstallDirs)

# Everything the install needs, and nothing for the tests: what scripts/run
# builds.
add_custom_target(vorn-programs)

# The changelog's date, from the release date next to the version.
execute_process(COMMAND date -u -R -d "${VORN_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE VORN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Files compressed as Debian expects (-n: no name or time stamp, so the bytes
# do not depend on the build).
set(gz_dir ${PROJECT_BINARY_DIR}/gz)
function(vorn_gzip source gzipped)
  add_custom_command(
    OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
    COMMAND sh -c "gzip -9n < '${source}' > '${gzipped}'"
    DEPENDS ${source}
    VERBATIM)
  get_filename_component(name ${gzipped} NAME)
  add_custom_target(vorn_gz_${name} ALL DEPENDS ${gzipped})
  add_dependencies(vorn-programs vorn_gz_${name})
endfunction()

# vorn_install_program(<target> MANPAGE <docs/name.1.in> [DESKTOP <data/name.desktop>]
#                      [LINTIAN_SEES_FORTIFY])
# An installed program: its binary, its manual page (a template taking
# @PROJECT_VERSION@ and @VORN_RELEASE_DATE@) and, for one with a window, its
# menu entry. LINTIAN_SEES_FORTIFY: lintian finds a checked call in it (see
# below), so it needs no override. Nothing when the target is not built
# (VORN_GUI off).
function(vorn_install_program target)
  cmake_parse_arguments(P "LINTIAN_SEES_FORTIFY" "MANPAGE;DESKTOP" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT P_MANPAGE)
    message(FATAL_ERROR "${target}: every installed program has a manual page")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(vorn-programs ${target})
  if(NOT P_LINTIAN_SEES_FORTIFY)
    set_property(GLOBAL APPEND PROPERTY VORN_FORTIFY_OVERRIDES ${target})
  endif()
  get_filename_component(page ${P_MANPAGE} NAME_WLE)
  configure_file(${PROJECT_SOURCE_DIR}/${P_MANPAGE} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  vorn_gzip(${PROJECT_BINARY_DIR}/man/${page} ${gz_dir}/${page}.gz)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${gz_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  if(P_DESKTOP)
    install(FILES ${PROJECT_SOURCE_DIR}/${P_DESKTOP}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
endfunction()

# Every installed program.
vorn_install_program(vorn MANPAGE docs/vorn.1.in DESKTOP data/vorn.desktop LINTIAN_SEES_FORTIFY)
vorn_install_program(vorn-recorder MANPAGE docs/vorn-recorder.1.in LINTIAN_SEES_FORTIFY)
vorn_install_program(vorn-usage MANPAGE docs/vorn-usage.1.in DESKTOP data/vorn-usage.desktop
                     LINTIAN_SEES_FORTIFY)

# The user unit that runs the recorder. It names the program where this
# install puts it, so it is written at install time (the prefix of --prefix
# or of the package). systemd --user looks for units in lib/systemd/user of
# /usr and /usr/local but in share/systemd/user of the user's data folder
# ($XDG_DATA_HOME, ~/.local/share): an install whose share/ is that folder
# (--prefix ~/.local) puts it there. Component user-unit: the tests install
# it alone.
if(TARGET vorn-recorder)
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/data/vorn-recorder.service\" unit)
    string(REPLACE \"@VORN_RECORDER_PATH@\"
           \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorn-recorder\" unit \"\${unit}\")
    set(unit_dir lib/systemd/user)
    set(data_home \"\$ENV{XDG_DATA_HOME}\")
    if(NOT data_home AND DEFINED ENV{HOME})
      set(data_home \"\$ENV{HOME}/.local/share\")
    endif()
    if(data_home AND NOT DEFINED ENV{DESTDIR})
      get_filename_component(data_home \"\${data_home}\" REALPATH)
      get_filename_component(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\" REALPATH)
      if(share STREQUAL data_home)
        set(unit_dir ${CMAKE_INSTALL_DATADIR}/systemd/user)
      endif()
    endif()
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${unit_dir}\")
    message(STATUS \"Installing: \${dir}/vorn-recorder.service\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(WRITE \"\${dir}/vorn-recorder.service\" \"\${unit}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${dir}/vorn-recorder.service\")
  " COMPONENT user-unit)
endif()

# lintian knows protected functions only by the names of libc's fortified
# variants, memcpy's and memset's left out: these programs call the others
# only where the compiler proves the size at build time, so none of them
# needs a check at run time and lintian takes that for no fortifying.
# hardening-check, which counts the checked copies, must still find them
# (tests/install/test_package_checks), and the package test would show any
# other tag.
get_property(programs GLOBAL PROPERTY VORN_FORTIFY_OVERRIDES)
if(VORN_HARDENED AND programs)
  set(overrides "# Every fortifiable call outside memcpy and memset is checked at build time.\n")
  foreach(p IN LISTS programs)
    string(APPEND overrides "vorn: hardening-no-fortify-functions [usr/bin/${p}]\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/data/lintian-overrides "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/data/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vorn)
endif()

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
  add_dependencies(vorn-programs vorn_icon_files)
  foreach(n IN LISTS VORN_ICON_SIZES)
    install(FILES ${icon_dir}/${n}x${n}/vorn.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps)
  endforeach()
endif()

configure_file(${PROJECT_SOURCE_DIR}/data/org.vorn.vorn.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/data/org.vorn.vorn.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/org.vorn.vorn.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${PROJECT_BINARY_DIR}/data/changelog @ONLY)
vorn_gzip(${PROJECT_BINARY_DIR}/data/changelog ${gz_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${gz_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: vorn_<version>_<arch>.deb. The libraries come from the
# binaries (dpkg-shlibdeps); the fonts the windows ask for, the Wayland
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, qt6-wayland, default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
