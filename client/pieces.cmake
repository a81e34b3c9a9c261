# The client's start-up pieces: the log, the PATH probe, the health wait, the
# output relay, the runtime and data folders and the window callbacks.
find_package(fmt REQUIRED)

add_library(norva_client_pieces STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_log_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/health.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_shell_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_list_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_list_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_lossy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_data_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp)
target_include_directories(norva_client_pieces PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(norva_client_pieces PUBLIC fmt::fmt norva_config os_seam trellis_plugins trellis_process trellis_runtime)
if(WIN32)
  target_link_libraries(norva_client_pieces PUBLIC trellis_win32_base ws2_32)
endif()

# norva_client_test(NAME [THREADS] SOURCES...): THREADS labels its tests
# "threads".
function(norva_client_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADS" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE norva_client_pieces GTest::gtest_main GTest::gmock)
  if(arg_THREADS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

norva_client_test(client_log_test THREADS
  ${CMAKE_CURRENT_LIST_DIR}/tests/client_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/utf8_lossy_test.cpp)

norva_client_test(client_path_list_test ${CMAKE_CURRENT_LIST_DIR}/tests/path_list_test.cpp)
norva_client_test(client_webview_runtime_test ${CMAKE_CURRENT_LIST_DIR}/tests/webview_runtime_test.cpp)
norva_client_test(client_health_test ${CMAKE_CURRENT_LIST_DIR}/tests/health_test.cpp)
# The sample service plays a service whose listener is its own.
target_compile_definitions(client_health_test PRIVATE NORVA_SERVICE_DIR="$<TARGET_FILE_DIR:norva>"
  NORVA_EXECUTABLE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")
add_dependencies(client_health_test norva)
if(WIN32)
  # A Windows program plays the user's shell.
  add_executable(norva_fake_shell ${CMAKE_CURRENT_LIST_DIR}/tests/fake_shell.cpp)
  norva_client_test(client_login_shell_path_test
    ${CMAKE_CURRENT_LIST_DIR}/tests/login_shell_path_win32_test.cpp)
  add_dependencies(client_login_shell_path_test norva_fake_shell)
else()
  # Its fixtures are POSIX shell scripts.
  norva_client_test(client_login_shell_path_test
    ${CMAKE_CURRENT_LIST_DIR}/tests/login_shell_path_test.cpp)
endif()
norva_client_test(client_relay_test THREADS ${CMAKE_CURRENT_LIST_DIR}/tests/relay_test.cpp)
norva_client_test(client_window_callbacks_test ${CMAKE_CURRENT_LIST_DIR}/tests/window_callbacks_test.cpp)
target_link_libraries(client_window_callbacks_test PRIVATE trellis_testing)
