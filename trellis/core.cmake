# Trellis's core: application, run loop, windows, command bridge, asset
# serving; and the in-memory test backend. No toolkit: the platform's backend
# is handed to the Builder by the program.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)

set(trellis_dir ${CMAKE_CURRENT_LIST_DIR})
# The user's data folder is the one piece of the core that asks the system.
if(WIN32)
  set(trellis_user_data_dir ${trellis_dir}/win32/user_data_dir_win32.cpp)
else()
  set(trellis_user_data_dir ${trellis_dir}/user_data_dir_posix.cpp)
endif()

add_library(trellis STATIC
  ${trellis_dir}/app.cpp ${trellis_dir}/app_core.cpp ${trellis_dir}/assets.cpp
  ${trellis_dir}/bridge.cpp ${trellis_dir}/command.cpp ${trellis_dir}/core_commands.cpp
  ${trellis_dir}/router.cpp ${trellis_dir}/run_loop.cpp ${trellis_dir}/unexpected.cpp
  ${trellis_dir}/view_recovery.cpp ${trellis_dir}/window.cpp ${trellis_user_data_dir})
target_include_directories(trellis PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(trellis
  PUBLIC trellis_acl trellis_runtime trellis_url fmt::fmt nlohmann_json::nlohmann_json
  PRIVATE os_seam)
if(WIN32)
  target_link_libraries(trellis PRIVATE trellis_win32_base shell32 ole32)
endif()

add_library(trellis_testing STATIC
  ${trellis_dir}/testing/test_backend.cpp ${trellis_dir}/testing/test_driver.cpp)
target_link_libraries(trellis_testing PUBLIC trellis)

add_executable(trellis_core_tests
  ${trellis_dir}/tests/app_test.cpp ${trellis_dir}/tests/bridge_test.cpp
  ${trellis_dir}/tests/command_test.cpp ${trellis_dir}/tests/view_recovery_test.cpp)
target_link_libraries(trellis_core_tests PRIVATE trellis_testing GTest::gtest_main)
gtest_discover_tests(trellis_core_tests PROPERTIES LABELS threads)

# The page script of the Win32 backend's bridge needs no system calls: its
# transport is tested here with Node on every build.
if(NOT WIN32)
  add_executable(trellis_page_transport_tests
    ${trellis_dir}/win32/page_transport.cpp ${trellis_dir}/win32/tests/page_transport_test.cpp)
  target_link_libraries(trellis_page_transport_tests PRIVATE trellis GTest::gtest_main)
  gtest_discover_tests(trellis_page_transport_tests)
endif()
