# Throughput of the client's output relay, next to cat writing the same lines.
if(TARGET norva_client_pieces)
  add_executable(relay_bench ${CMAKE_CURRENT_LIST_DIR}/relay_bench.cpp)
  target_link_libraries(relay_bench PRIVATE norva_client_pieces)
endif()
