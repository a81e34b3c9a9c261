# The export command: the platform's HTTP GET, the address test, the download
# into a file that replaces the chosen one only when complete, and the command
# task itself. The download needs no application; the command does.
find_package(fmt REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# One HTTP GET through the platform's client: libcurl on Linux, WinHTTP on
# Windows.
if(WIN32)
  add_library(norva_http_get STATIC ${CMAKE_CURRENT_LIST_DIR}/export/http_get_winhttp.cpp)
  target_link_libraries(norva_http_get PRIVATE trellis_url winhttp)
else()
  find_package(CURL REQUIRED)
  add_library(norva_http_get STATIC ${CMAKE_CURRENT_LIST_DIR}/export/http_get_curl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export/curl_api.cpp)
  # libcurl's headers only: the library is loaded when the first export starts.
  target_include_directories(norva_http_get PRIVATE ${CURL_INCLUDE_DIRS})
  target_link_libraries(norva_http_get PRIVATE ${CMAKE_DL_LIBS})
endif()
target_include_directories(norva_http_get PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(norva_http_get_tests
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/http_get_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_server.cpp)
target_link_libraries(norva_http_get_tests PRIVATE norva_http_get PkgConfig::HTTPLIB
  GTest::gtest_main)
if(NOT WIN32)
  target_sources(norva_http_get_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/export/tests/curl_api_test.cpp)
  target_include_directories(norva_http_get_tests PRIVATE ${CURL_INCLUDE_DIRS})
endif()
gtest_discover_tests(norva_http_get_tests DISCOVERY_TIMEOUT 30)

add_library(norva_export_download STATIC
  ${CMAKE_CURRENT_LIST_DIR}/export/export_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/http_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/export_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/replacing_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/save_path.cpp)
target_include_directories(norva_export_download PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norva_export_download PUBLIC norva_http_get trellis_url os_seam fmt::fmt)

add_executable(norva_export_tests
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_address_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/download_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_server.cpp)
target_link_libraries(norva_export_tests PRIVATE norva_export_download os_seam_testing
  PkgConfig::HTTPLIB GTest::gtest_main)
gtest_discover_tests(norva_export_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)

if(NOT TARGET norva_client_pieces)
  return()  # the Windows build until it has the client's pieces
endif()

add_library(norva_export STATIC ${CMAKE_CURRENT_LIST_DIR}/export/save_export_archive.cpp)
target_link_libraries(norva_export PUBLIC norva_export_download trellis trellis_process
  norva_client_pieces)

# The command as a page calls it: needs the shell's test backend and the
# dialog plug-in's state.
add_executable(norva_export_command_tests
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/save_export_archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/tests/export_server.cpp)
target_link_libraries(norva_export_command_tests PRIVATE norva_export trellis_testing
  trellis_plugins PkgConfig::HTTPLIB GTest::gtest_main)
gtest_discover_tests(norva_export_command_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)
