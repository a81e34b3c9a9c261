#include "client/export/tests/export_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace norva::client::testing {

// Letters a to z repeat from 'a', so byte i is 'a' + i mod 26; a size of 28 gives
// "abcdefghijklmnopqrstuvwxyzab". Tests compare saved files against this to check every byte and
// its order.
std::string ExportServer::pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

ExportServer::ExportServer() {
  // Runs after each request on a server thread. Lower-casing lets tests match header names
  // whatever case the client used. The four address entries are dropped, so only the client's own
  // headers remain.
  server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::string headers;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower != "remote_addr" && lower != "remote_port" && lower != "local_addr" &&
          lower != "local_port") {
        headers += lower + ": " + value + "\n";
      }
    }
    std::lock_guard lock(mutex_);
    last_headers_ = headers;
    // One port is recorded per request. Requests that reuse a keep-alive connection repeat the
    // same port, which is how tests tell connections apart.
    client_ports_.push_back(req.remote_port);
  });
  // Counts every request before routing, including ones no route matches. It returns Unhandled so
  // that routing still goes on.
  server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++requests_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
    // The size query value is parsed as decimal; size=70000, for example, sends 70000 pattern
    // bytes.
    res.set_content(pattern(std::stoul(req.get_param_value("size"))), "application/zip");
  });
  server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The route's pattern captures digits only, so matches[1] always parses. /status/404 answers
    // 404 with a body, unlike /bare-status.
    res.status = std::stoi(req.matches[1]);
    res.set_content("refused", "text/plain");
  });
  server_.Get(R"(/bare-status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
  });
  server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
    // set_redirect uses 302 here. The body set after it lets tests check that a client following
    // the redirect does not keep the redirect's own body.
    res.set_redirect("/bytes?size=5");
    res.set_content("the redirect's own body", "text/plain");
  });
  server_.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The captured number is passed to set_redirect as the status.
    res.set_redirect("/bytes?size=5", std::stoi(req.matches[1]));
  });
  server_.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // Each hop counts down by one: /chain/2 redirects to /chain/1, then to /chain/0, which answers
    // five pattern bytes, "abcde".
    int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content(pattern(5), "application/zip");
    } else {
      res.set_redirect("/chain/" + std::to_string(left - 1));
    }
  });
  server_.Get(R"(/stall/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content_provider(100, "text/plain",
                             [this](std::size_t, std::size_t, httplib::DataSink&) {
                               std::unique_lock lock(mutex_);
                               // The provider waits on mutex_ with the released_ predicate, so a
                               // release() made before this request lets it return at once.
                               released_cv_.wait(lock, [this] { return released_; });
                               return false;  // the head has gone out; the body never comes
                             });
  });
  server_.Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server_.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/x");
  });
  server_.Get("/location", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    // The to value arrives URL-decoded and goes out unchanged, so tests can hand any relative or
    // absolute form to the client.
    res.set_header("Location", req.get_param_value("to"));
  });
  server_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/zip",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Content-Length says 1000 but only the first call writes. At
                               // offset 10 the provider returns false, so the client gets 10 of
                               // 1000 bytes and then a closed connection.
                               if (offset > 0) return false;  // break off mid-body
                               sink.write("0123456789", 10);
                               return true;
                             });
  });
  server_.Get("/broken-chunked", [](const httplib::Request&, httplib::Response& res) {
    // The first call sends one 10-byte chunk; at offset 10 the provider returns false.
    res.set_chunked_content_provider("application/zip",
                                     [](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) return false;  // no last chunk
                                       sink.write("0123456789", 10);
                                       return true;
                                     });
  });
  // The port is chosen on loopback only. port_ is set before the thread starts, so url() and
  // port() can read it without a lock.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is a no-op until the loop runs, and the destructor would then wait
  // for ever on a server that never stops.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ExportServer::~ExportServer() {
  // release() comes first so that blocked /stall providers return; stop() then ends the listen
  // loop, and join waits for thread_.
  release();
  server_.stop();
  thread_.join();
}

void ExportServer::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  released_cv_.notify_all();
}

std::string ExportServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ExportServer::last_headers() const {
  // Copied under mutex_ because the logger writes these fields on a server thread.
  std::lock_guard lock(mutex_);
  return last_headers_;
}

std::vector<int> ExportServer::client_ports() const {
  std::lock_guard lock(mutex_);
  return client_ports_;
}

}  // namespace norva::client::testing
