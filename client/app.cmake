# The client program: its assembly, state and hooks, start-up task and
# command dispatcher, on top of the start-up pieces and the export command.
# Only the program itself (main and run) picks the platform.

add_library(norva_client_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/early_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp)
target_include_directories(norva_client_app PUBLIC ${PROJECT_SOURCE_DIR})
# g++ 12 wrongly pairs asio's coroutine-frame operator delete with the global
# operator new (a false positive of the compiler, not of this code).
target_compile_options(norva_client_app PRIVATE -Wno-mismatched-new-delete)
target_link_libraries(norva_client_app PUBLIC
  norva_client_pieces norva_export norva_context trellis trellis_plugins)

# The program, built with the service that it finds beside itself (the
# service's target is defined later; dependencies resolve at generate time).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/program.cmake)
else()
  add_executable(norva-client ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
endif()
target_link_libraries(norva-client PRIVATE norva_client_app trellis_platform)
set_target_properties(norva-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NORVA_BIN_DIR})
add_dependencies(norva-client norva)

add_executable(client_app_test
  ${CMAKE_CURRENT_LIST_DIR}/tests/app_hooks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/context_thread_test.cpp)
target_link_libraries(client_app_test PRIVATE norva_client_app trellis_testing GTest::gtest_main)
target_compile_definitions(client_app_test PRIVATE NORVA_SERVICE_DIR="$<TARGET_FILE_DIR:norva>"
  NORVA_EXECUTABLE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")
add_dependencies(client_app_test norva)
gtest_discover_tests(client_app_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)
