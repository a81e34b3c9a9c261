#include "client/health.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace norva::client {
namespace {

using namespace std::chrono_literals;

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

  explicit TestServer(Options options) : options_(std::move(options)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      std::abort();
    }
    address_.port = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(fd_);
    for (int fd : open_) ::close(fd);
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
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;
      const int n = accepts_++;
      record(read_request(conn));
      std::this_thread::sleep_for(options_.delay);
      const std::string& reply =
          options_.replies[std::min<std::size_t>(n, options_.replies.size() - 1)];
      (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (options_.keep_open) {
        open_.push_back(conn);
      } else {
        ::close(conn);
      }
    }
  }
  static std::string read_request(int conn) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }
  void record(std::string request) {
    std::lock_guard lock(mutex_);
    if (first_request_.empty()) first_request_ = std::move(request);
  }

  Options options_;
  int fd_ = -1;
  LocalAddress address_;
  std::thread thread_;
  std::atomic<int> accepts_{0};
  mutable std::mutex mutex_;
  std::string first_request_;
  std::vector<int> open_;  // only touched by the server thread until it ends
};

const std::string kReadyBody = R"({"status":"ok","service":"norva"})";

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
    auto result = wait_for_health(server.address(), 0s);
    EXPECT_EQ(result.has_value(), c.ready);
    if (!c.ready) {
      EXPECT_EQ(result.error(), "本地服务未能在 0 秒内启动（" + server.address().text() + "）");
    }
    EXPECT_EQ(server.accepts(), 1);
  }
}

TEST(HealthTest, SendsTheExactRequest) {
  TestServer server({{"HTTP/1.1 200 OK\r\n\r\n" + kReadyBody}});
  ASSERT_TRUE(wait_for_health(server.address(), 0s).has_value());
  EXPECT_EQ(server.first_request(), "GET /api/v1/health HTTP/1.1\r\nHost: " +
                                        server.address().text() + "\r\nConnection: close\r\n\r\n");
}

TEST(HealthTest, TriesAgainUntilTheServiceIsReady) {
  const std::string not_yet = "HTTP/1.1 503 Service Unavailable\r\n\r\n";
  TestServer server({{not_yet, not_yet, "HTTP/1.1 200 OK\r\n\r\n" + kReadyBody}});
  EXPECT_TRUE(wait_for_health(server.address(), 20s).has_value());
  EXPECT_EQ(server.accepts(), 3);
}

TEST(HealthTest, NothingListeningEndsWithTheLimitsWholeSeconds) {
  auto address = pick_local_addr();  // released again, so nothing listens there
  ASSERT_TRUE(address.has_value());
  auto result = wait_for_health(*address, 1500ms);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "本地服务未能在 1 秒内启动（" + address->text() + "）");
}

}  // namespace
}  // namespace norva::client
