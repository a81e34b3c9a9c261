// The HTTP routes of the sample service.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace norva::sample {

// How the health route answers: 503 until `ready_at`, or always when
// `never_ready`.
struct HealthSettings {
  std::chrono::steady_clock::time_point ready_at;
  bool never_ready = false;
};

// Byte `offset` of a sized export: a pattern that a test can check anywhere
// in the stream without holding the stream.
inline char export_byte(std::size_t offset) { return static_cast<char>(offset % 251); }

// Installs "/", "/api/v1/health" and "/exports/<name>" and a logger that
// prints "METHOD PATH STATUS" to standard output, one flushed line per request.
void add_routes(httplib::Server& server, HealthSettings health);

}  // namespace norva::sample
