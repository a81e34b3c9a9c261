# The export command: the address test, the download into a file that
# replaces the chosen one only when complete, and the command task itself.
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)

add_library(norva_export STATIC
  ${CMAKE_CURRENT_LIST_DIR}/export/export_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/http_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/export_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/replacing_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/http_get_curl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/save_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/save_export_archive.cpp)
target_include_directories(norva_export PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norva_export PUBLIC trellis trellis_url trellis_process
  norva_client_pieces os_seam CURL::libcurl fmt::fmt)

add_executable(norva_export_tests
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/download_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_server.cpp)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(norva_export_tests PRIVATE norva_export os_seam_testing PkgConfig::HTTPLIB
  GTest::gtest_main)
gtest_discover_tests(norva_export_tests DISCOVERY_TIMEOUT 30)

# The command as a page calls it: needs the shell's test backend and the
# dialog plug-in's state.
add_executable(norva_export_command_tests
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/save_export_archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_server.cpp)
target_link_libraries(norva_export_command_tests PRIVATE norva_export trellis_testing
  trellis_plugins PkgConfig::HTTPLIB GTest::gtest_main)
gtest_discover_tests(norva_export_command_tests DISCOVERY_TIMEOUT 30)
