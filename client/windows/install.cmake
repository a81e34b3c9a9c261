# What `cmake --install` gives on Windows: one folder, the prefix, holding
# the client, the WebView2 loader that it loads from its own folder, and the
# service that it starts from there (installed by the service's own folder).
norva_install_program(norva-client)
install(FILES ${NORVA_WEBVIEW2_LOADER} DESTINATION ${NORVA_INSTALL_BIN_DIR})
