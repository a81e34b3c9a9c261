#include "client/health.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "os/listener_owner.h"
#include "trellis/plugins/sidecar.h"

namespace norva::client {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// A loopback server on a port of the system's choice. It answers the n-th
// connection with replies[min(n, last)], after `delay`, then closes it
// unless `keep_open`.
class TestServer {
 public:
  struct Options {
    std::vector<std::string> replies;
    bool keep_open = false;
    std::chrono::milliseconds delay{0};
  };

  explicit TestServer(Options options)
      : options_(std::move(options)),
        acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        endpoint_(acceptor_.local_endpoint()) {
    address_.port = endpoint_.port();
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    // A connection of its own wakes the blocking accept, on every system.
    stopping_ = true;
    tcp::socket waker(io_);
    asio::error_code ignored;
    waker.connect(endpoint_, ignored);
    thread_.join();
  }

  LocalAddress address() const { return address_; }
  int accepts() const { return accepts_; }
  std::string first_request() const {
    std::lock_guard lock(mutex_);
    return first_request_;
  }

 private:
  void serve() {
    for (;;) {
      tcp::socket conn(io_);
      asio::error_code error;
      acceptor_.accept(conn, error);
      if (error || stopping_) return;
      const int n = accepts_++;
      record(read_request(conn));
      std::this_thread::sleep_for(options_.delay);
      const std::string& reply =
          options_.replies[std::min<std::size_t>(n, options_.replies.size() - 1)];
      asio::write(conn, asio::buffer(reply), error);
      // Closed when it goes out of scope, unless kept.
      if (options_.keep_open) open_.push_back(std::move(conn));
    }
  }
  static std::string read_request(tcp::socket& conn) {
    std::string request;
    char buffer[1024];
    asio::error_code error;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::size_t n = conn.read_some(asio::buffer(buffer), error);
      if (error) break;
      request.append(buffer, n);
    }
    return request;
  }
  void record(std::string request) {
    std::lock_guard lock(mutex_);
    if (first_request_.empty()) first_request_ = std::move(request);
  }

  Options options_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  tcp::endpoint endpoint_;
  LocalAddress address_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepts_{0};
  mutable std::mutex mutex_;
  std::string first_request_;
  std::vector<tcp::socket> open_;  // only touched by the server thread until it ends
};

const std::string kReadyBody = R"({"status":"ok","service":"norva"})";
const std::string kReadyReply = "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody;

int own_pid() { return static_cast<int>(::getpid()); }

// For the tests of readiness alone.
bool any_listener(const LocalAddress&) { return true; }

const std::filesystem::path kServiceProgram =
    std::filesystem::path(NORVA_SERVICE_DIR) / ("norva" + std::string(NORVA_EXECUTABLE_SUFFIX));

// The sample service, started as our child on a port of the system's choice.
class SampleService {
 public:
  explicit SampleService(const std::filesystem::path& program = kServiceProgram) {
    trellis::SidecarCommand command(program);
    command.env("NORVA_BIND", "127.0.0.1:0");
    auto spawned = command.spawn();
    if (!spawned) throw std::runtime_error(spawned.error());
    child_.emplace(spawned->second);
    // Its first line names the port; the output left unread is drained.
    constexpr std::string_view kListening = "norva sample service listening on 127.0.0.1:";
    while (auto event = spawned->first.recv_blocking()) {
      const auto* out = std::get_if<trellis::SidecarEvent::Stdout>(&event->value);
      if (out && out->line.starts_with(kListening)) {
        address_.port = static_cast<std::uint16_t>(std::stoi(out->line.substr(kListening.size())));
        break;
      }
    }
  }
  ~SampleService() { (void)child_->kill(); }
  SampleService(const SampleService&) = delete;
  SampleService& operator=(const SampleService&) = delete;

  LocalAddress address() const { return address_; }
  int pid() const { return child_->pid(); }

 private:
  std::optional<trellis::SidecarChild> child_;
  LocalAddress address_;
};

TEST(HealthTest, PickedAddressIsLoopbackWithAPortAndItsText) {
  auto address = pick_local_addr();
  ASSERT_TRUE(address.has_value());
  EXPECT_NE(address->port, 0);
  EXPECT_EQ(address->text(), "127.0.0.1:" + std::to_string(address->port));
  EXPECT_EQ((LocalAddress{{10, 0, 0, 7}, 80}).text(), "10.0.0.7:80");
}

TEST(HealthTest, ReadinessOfOneReplyWithALimitOfZero) {
  struct Case {
    const char* name;
    std::string reply;
    bool ready;
    bool keep_open = false;
    std::chrono::milliseconds delay{0};
  };
  const std::vector<Case> cases = {
      {"ready", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + kReadyBody, true},
      {"space after a colon", "HTTP/1.1 200 OK\r\n\r\n{\"status\": \"ok\",\"service\":\"norva\"}",
       false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n" + kReadyBody, false},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n" + kReadyBody, false},
      {"503", "HTTP/1.1 503 Service Unavailable\r\n\r\n" + kReadyBody, false},
      {"members only in a header",
       "HTTP/1.1 200 OK\r\nX-A: \"status\":\"ok\"\r\nX-B: \"service\":\"norva\"\r\n\r\n", true},
      {"one member missing", "HTTP/1.1 200 OK\r\n\r\n{\"status\":\"ok\"}", false},
      {"invalid UTF-8", "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody + "\xFF", false},
      {"shorter than 12 bytes", "HTTP/1.1 20", false},
      {"bare status line", "HTTP/1.1 200", false},
      {"keeps the connection open", "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody, false, true},
      {"answer arrives after the limit", "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody, true, false,
       150ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server({{c.reply}, c.keep_open, c.delay});
    auto result = wait_for_health(server.address(), 0s, any_listener);
    EXPECT_EQ(result.has_value(), c.ready);
    if (!c.ready) {
      EXPECT_EQ(result.error(), "本地服务未能在 0 秒内启动（" + server.address().text() + "）");
    }
    EXPECT_EQ(server.accepts(), 1);
  }
}

TEST(HealthTest, SendsTheExactRequest) {
  TestServer server({{"HTTP/1.1 200 OK\r\n\r\n" + kReadyBody}});
  ASSERT_TRUE(wait_for_health(server.address(), 0s, any_listener).has_value());
  EXPECT_EQ(server.first_request(), "GET /api/v1/health HTTP/1.1\r\nHost: " +
                                        server.address().text() + "\r\nConnection: close\r\n\r\n");
}

TEST(HealthTest, TriesAgainUntilTheServiceIsReady) {
  const std::string not_yet = "HTTP/1.1 503 Service Unavailable\r\n\r\n";
  TestServer server({{not_yet, not_yet, "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody}});
  EXPECT_TRUE(wait_for_health(server.address(), 20s, any_listener).has_value());
  EXPECT_EQ(server.accepts(), 3);
}

TEST(HealthTest, NothingListeningEndsWithTheLimitsWholeSeconds) {
  auto address = pick_local_addr();  // released again, so nothing listens there
  ASSERT_TRUE(address.has_value());
  auto result = wait_for_health(*address, 1500ms, any_listener);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "本地服务未能在 1 秒内启动（" + address->text() + "）");
}

// A link to the sample service whose name, which its process takes as its
// own, ends a process record's name early and writes `parent` as the parent.
class NameForgingParent {
 public:
  explicit NameForgingParent(int parent)
      : folder_(std::filesystem::temp_directory_path() /
                ("norva-health-" + std::to_string(own_pid()))),
        link_(folder_ / ("x) S " + std::to_string(parent) + "\n")) {
    std::filesystem::create_directories(folder_);
    std::filesystem::create_symlink(kServiceProgram, link_);
  }
  ~NameForgingParent() { std::filesystem::remove_all(folder_); }
  const std::filesystem::path& program() const { return link_; }

 private:
  std::filesystem::path folder_, link_;
};

// The port was free when chosen, but any program may take it before the
// service does: only the listener of the service's own process, or of one it
// started, may answer for it, whatever the other program calls itself.
TEST(HealthTest, OnlyTheServicesOwnProcessesHoldItsListener) {
  SampleService service;
  ASSERT_NE(service.address().port, 0);
  NameForgingParent forged(service.pid());
  SampleService forger(forged.program());  // our child, not the service's
  TestServer server({{kReadyReply}});      // of the service's parent: not its own
  auto released = pick_local_addr();
  ASSERT_TRUE(released.has_value());
  struct Case {
    const char* name;
    LocalAddress address;
    int pid;
    bool held;
  };
  const std::vector<Case> cases = {
      {"the service's listener, for the service", service.address(), service.pid(), true},
      {"the service's listener, for the process that started it", service.address(), own_pid(),
       true},
      {"a listener of the service's parent, for the service", server.address(), service.pid(),
       false},
      {"a listener of this process, for it", server.address(), own_pid(), true},
      {"nothing listening", *released, own_pid(), false},
      {"a listener of a program whose name forges the service as its parent, for the service",
       forger.address(), service.pid(), false},
      {"the same listener, for the process that started that program", forger.address(), own_pid(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listener_of_process(c.pid)(c.address), c.held);
  }
}

TEST(HealthTest, ProcessesCountFromTheServiceDownwards) {
  SampleService service;
  struct Case {
    const char* name;
    int pid, root;
    bool descends;
  };
  const std::vector<Case> cases = {
      {"the service itself", service.pid(), service.pid(), true},
      {"the service, from the process that started it", service.pid(), own_pid(), true},
      {"the process that started the service, from the service", own_pid(), service.pid(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::process_descends_from(c.pid, c.root), c.descends);
  }
}

TEST(HealthTest, AReadyAnswerFromAnotherProgramsListenerFailsTheWait) {
  SampleService service;
  TestServer impostor({{kReadyReply}});
  auto result = wait_for_health(impostor.address(), 0s, listener_of_process(service.pid()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "本地服务未能在 0 秒内启动（" + impostor.address().text() + "）");
  EXPECT_EQ(impostor.accepts(), 1);
}

// Once the listener turns out to be the service's, the wait ends; until then
// every ready answer counts as not yet ready, and is asked again.
TEST(HealthTest, AnswersFromAForeignListenerAreTriedAgain) {
  TestServer server({{kReadyReply}});
  std::vector<int> asked_after;  // the answers so far, at each question
  auto third_time = [&](const LocalAddress& address) {
    EXPECT_EQ(address.port, server.address().port);
    asked_after.push_back(server.accepts());
    return asked_after.size() == 3;
  };
  EXPECT_TRUE(wait_for_health(server.address(), 20s, third_time).has_value());
  EXPECT_EQ(asked_after, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace norva::client
