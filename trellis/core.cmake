# Trellis's core: application, run loop, windows, command bridge, asset
# serving; and the in-memory test backend. No toolkit: the platform's backend
# is handed to the Builder by the program.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)

set(trellis_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(trellis_os win32)
else()
  set(trellis_os posix)
endif()

add_library(trellis STATIC
  ${trellis_dir}/app.cpp ${trellis_dir}/app_core.cpp ${trellis_dir}/assets.cpp
  ${trellis_dir}/bridge.cpp ${trellis_dir}/command.cpp ${trellis_dir}/core_commands.cpp
  ${trellis_dir}/router.cpp ${trellis_dir}/run_loop.cpp ${trellis_dir}/unexpected.cpp
  ${trellis_dir}/window.cpp ${trellis_dir}/user_data_dir_${trellis_os}.cpp)
target_include_directories(trellis PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(trellis
  PUBLIC trellis_acl trellis_runtime trellis_url fmt::fmt nlohmann_json::nlohmann_json)

add_library(trellis_testing STATIC
  ${trellis_dir}/testing/test_backend.cpp ${trellis_dir}/testing/test_driver.cpp)
target_link_libraries(trellis_testing PUBLIC trellis)

add_executable(trellis_core_tests
  ${trellis_dir}/tests/app_test.cpp ${trellis_dir}/tests/bridge_test.cpp
  ${trellis_dir}/tests/command_test.cpp)
target_link_libraries(trellis_core_tests PRIVATE trellis_testing GTest::gtest_main)
gtest_discover_tests(trellis_core_tests)
