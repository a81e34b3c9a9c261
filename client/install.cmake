# What `cmake --install` puts under the prefix: the client (the service that
# it starts from its own folder is installed beside it by its own folder),
# the desktop entry, and the icon in the XDG hicolor theme. The entry, the icon and the
# windows' class are all named after the application identifier.
include(GNUInstallDirs)

set(norva_app_id com.norva.desktop)
set(norva_icons ${CMAKE_CURRENT_SOURCE_DIR}/context/icons)

norva_install_program(norva-client)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${norva_app_id}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16 24 32 48 64 256)
  install(FILES ${norva_icons}/window/${size}.png
    DESTINATION ${hicolor}/${size}x${size}/apps RENAME ${norva_app_id}.png)
endforeach()
install(FILES ${norva_icons}/128x128.png
  DESTINATION ${hicolor}/128x128/apps RENAME ${norva_app_id}.png)
install(FILES ${norva_icons}/norva.svg
  DESTINATION ${hicolor}/scalable/apps RENAME ${norva_app_id}.svg)
