// A local HTTP server for export tests: bound to 127.0.0.1 on a port from the
// system, it answers a few fixed routes and counts and records requests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norva::client::testing {

class ExportServer {
 public:
  // Routes:
  //   /bytes?size=N      200 with N bytes of a repeating pattern
  //   /status/N          status N with the body "refused"
  //   /bare-status/N     status N with no body
  //   /empty             200 with no body
  //   /redirect          302 (with a body of its own) to /bytes?size=5
  //   /redirect/N        status N with a Location to /bytes?size=5
  //   /chain/N           302 to /chain/N-1; /chain/0 answers 5 bytes
  //   /loop              302 to itself
  //   /to-ftp            302 to an ftp address
  //   /location?to=X     302 with the Location X, as given
  //   /broken            200 announcing 1000 bytes, closes after 10
  //   /broken-chunked    200 in chunks, closes after a chunk of 10 bytes
  //   /stall/N           the head of status N announcing 100 bytes, then
  //                      nothing until release()
  ExportServer();
  // Releases stalled answers first, so stopping cannot wait for them.
  ~ExportServer();

  // Ends every stalled answer (its connection closes) and every later one.
  void release();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }
  // The headers of the last request, one "name: value" per line, lower-case names.
  std::string last_headers() const;
  // The client's port of each request, in order: one per connection.
  std::vector<int> client_ports() const;

  static std::string pattern(std::size_t size);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::string last_headers_;
  std::vector<int> client_ports_;
};

}  // namespace norva::client::testing
