# Desktop install: cmake --install BUILD --prefix ~/.local puts the program,
# its menu entry and its icon where a freedesktop desktop finds them. The
# settings file lives beside the executable, so the prefix must be writable.
include(GNUInstallDirs)

if(TARGET vorn)
  install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
