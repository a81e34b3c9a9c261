#include "client/client_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "client/breakable_mutex.h"
#include "client/utf8_lossy.h"
#include "client/write_all.h"
#include "trellis/process.h"

namespace norva::client {

struct ClientLogger::Shared {
  std::filesystem::path log_dir;
  Clock clock;
  mutable BreakableMutex mutex;
  mutable int fd = -1;  // guarded by mutex; -1 once closed for good
  ~Shared() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// "%Y-%m-%d %H:%M:%S%.3f" in local time; the fraction is cut, not rounded.
std::string format_stamp(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// CR LF and lone CR become LF; then each LF ends a line. The piece after a
// final LF is no line, so an empty message has none. The lines are views
// into `message`: a long message is not copied.
std::vector<std::string_view> split_lines(std::string_view message) {
  std::vector<std::string_view> lines;
  while (!message.empty()) {
    const std::size_t end = message.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back(message);
      break;
    }
    lines.push_back(message.substr(0, end));
    const bool crlf = message[end] == '\r' && end + 1 < message.size() && message[end + 1] == '\n';
    message.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

// The open file, or the system's error text.
std::expected<int, std::string> open_log_file(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(trellis::os_error_text(ec.value()));
  const std::filesystem::path file = dir / "client.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(trellis::os_error_text(errno));
  return fd;
}

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path fallback_log_dir(const EnvLookup& env) {
  if (auto workdir = env("NORVA_WORKDIR")) return std::filesystem::path(*workdir) / "logs";
  for (const char* home : {"USERPROFILE", "HOME"}) {
    if (auto value = env(home)) return std::filesystem::path(*value) / "norva" / "logs";
  }
  return "logs";
}

ClientLogger::ClientLogger(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

ClientLogger ClientLogger::init_with(
    std::expected<std::filesystem::path, std::string> config_logs_dir, const EnvLookup& env,
    Clock clock) {
  auto shared = std::make_shared<Shared>();
  shared->clock = clock ? std::move(clock) : Clock(&std::chrono::system_clock::now);
  shared->log_dir = config_logs_dir ? *config_logs_dir : fallback_log_dir(env);
  if (auto fd = open_log_file(shared->log_dir)) {
    shared->fd = *fd;
  } else {
    const std::string line = fmt::format("failed to open client.log in {}: {}\n",
                                         display_path(shared->log_dir), fd.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  ClientLogger logger(std::move(shared));
  if (!config_logs_dir) {
    logger.log("error", "config",
               "failed to read serve logging config: " + config_logs_dir.error());
  }
  logger.log("info", "client", "client logger initialized at " + display_path(logger.log_dir()));
  return logger;
}

void ClientLogger::log(std::string_view level, std::string_view source,
                       std::string_view message) const {
  auto guard = shared_->mutex.lock();
  if (guard.broken() || shared_->fd < 0) return;
  const std::string head =
      fmt::format("{} {:<5} {} ", format_stamp(shared_->clock()), level, source);
  for (std::string_view line : split_lines(message)) {
    const std::string_view record[] = {head, line, "\n"};
    if (!write_all(shared_->fd, record)) {
      ::close(shared_->fd);
      shared_->fd = -1;
      return;
    }
  }
}

const std::filesystem::path& ClientLogger::log_dir() const { return shared_->log_dir; }

}  // namespace norva::client
