# norva-client.exe: a GUI program (no console window) with its icon and
# manifest, and the WebView2 loader beside it in the programs' folder, where
# the web view loads it by its full path.

set(client_manifest ${CMAKE_CURRENT_LIST_DIR}/norva-client.manifest)
set(client_rc ${CMAKE_CURRENT_BINARY_DIR}/norva-client.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/norva-client.rc.in ${client_rc} @ONLY)
set_source_files_properties(${client_rc} PROPERTIES OBJECT_DEPENDS "${NORVA_CLIENT_ICON};${client_manifest}")

add_executable(norva-client WIN32
  ${PROJECT_SOURCE_DIR}/client/main_win32.cpp ${PROJECT_SOURCE_DIR}/client/run.cpp ${client_rc})
target_link_libraries(norva-client PRIVATE shell32)
add_dependencies(norva-client norva_client_icon)

set(loader_copy ${NORVA_BIN_DIR}/WebView2Loader.dll)
add_custom_command(
  OUTPUT ${loader_copy}
  COMMAND ${CMAKE_COMMAND} -E copy ${NORVA_WEBVIEW2_LOADER} ${loader_copy}
  DEPENDS ${NORVA_WEBVIEW2_LOADER}
  COMMENT "Copying the WebView2 loader beside the client")
add_custom_target(norva_webview2_loader DEPENDS ${loader_copy})
add_dependencies(norva-client norva_webview2_loader)
