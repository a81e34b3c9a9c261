# Trellis's core: application, run loop, windows, command bridge, asset
# serving; the GTK/WebKitGTK backend (only trellis_gtk sees the toolkit's
# headers); and the in-memory test backend.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(TRELLIS_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

set(trellis_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(trellis_gtk OBJECT
  ${trellis_dir}/gtk/gtk_backend.cpp ${trellis_dir}/gtk/gtk_page_bridge.cpp
  ${trellis_dir}/gtk/gtk_signals.cpp ${trellis_dir}/gtk/gtk_web_context.cpp
  ${trellis_dir}/gtk/gtk_window.cpp)
target_include_directories(trellis_gtk PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(trellis_gtk PUBLIC trellis_acl PkgConfig::TRELLIS_GTK fmt::fmt
  nlohmann_json::nlohmann_json)

add_library(trellis STATIC
  ${trellis_dir}/app.cpp ${trellis_dir}/app_core.cpp ${trellis_dir}/assets.cpp
  ${trellis_dir}/bridge.cpp ${trellis_dir}/command.cpp ${trellis_dir}/core_commands.cpp
  ${trellis_dir}/router.cpp ${trellis_dir}/run_loop.cpp ${trellis_dir}/unexpected.cpp ${trellis_dir}/window.cpp
  $<TARGET_OBJECTS:trellis_gtk>)
target_include_directories(trellis PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(trellis
  PUBLIC trellis_acl trellis_runtime trellis_url fmt::fmt nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::TRELLIS_GTK)

add_library(trellis_testing STATIC
  ${trellis_dir}/testing/test_backend.cpp ${trellis_dir}/testing/test_driver.cpp)
target_link_libraries(trellis_testing PUBLIC trellis)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  add_executable(trellis_core_tests
    ${trellis_dir}/tests/app_test.cpp ${trellis_dir}/tests/bridge_test.cpp
    ${trellis_dir}/tests/command_test.cpp)
  target_link_libraries(trellis_core_tests PRIVATE trellis_testing GTest::gtest_main)
  gtest_discover_tests(trellis_core_tests)

  pkg_check_modules(TRELLIS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # Real windows: needs DISPLAY (scripts/test starts Xvfb with a window manager).
  add_executable(trellis_gui_tests ${trellis_dir}/tests/gui_fixture.cpp ${trellis_dir}/tests/gui_test.cpp)
  target_link_libraries(trellis_gui_tests PRIVATE trellis_testing PkgConfig::TRELLIS_GTK
    PkgConfig::TRELLIS_HTTPLIB GTest::gmock GTest::gtest_main)
  target_compile_definitions(trellis_gui_tests PRIVATE
    TRELLIS_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/artifacts")
  gtest_discover_tests(trellis_gui_tests PROPERTIES LABELS "gui;slow")
endif()
