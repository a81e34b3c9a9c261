// The client's one plain-text log, "client.log": append-only, one record per
// line of a message, each record written straight to the file while the
// caller waits. A failure of the log never reaches its callers: records are
// then simply lost.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/environment.h"

namespace norva::client {

// How much a record matters; written as "info", "warn" or "error".
enum class LogLevel { Info, Warn, Error };

// The level's text in a record.
std::string_view log_level_text(LogLevel level);

// The log folder used when the service configuration cannot be loaded:
// NORVA_WORKDIR/logs, else USERPROFILE/norva/logs, else HOME/norva/logs, else
// the relative "logs". A variable counts when it exists, even when empty.
std::filesystem::path fallback_log_dir(const os::Environment& env);

// Shared handle: copies are cheap and name one folder, one file and one lock.
// The file closes when the last copy goes.
class ClientLogger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Loads the service configuration once (which may load a ".env" file into
  // the environment) and opens the log as init_with does. Never fails.
  static ClientLogger init();

  // `config_logs_dir` is the configuration's log folder, or the message of
  // the configuration error (then the fallback folder is used and the message
  // logged under "config"). Creates the folder, opens "client.log" for
  // appending, writes "failed to open client.log in {}: {}" to standard error
  // when that fails, and logs "client logger initialized at {}". Never fails.
  // `clock` (wall clock by default) is read once per written call.
  static ClientLogger init_with(std::expected<std::filesystem::path, std::string> config_logs_dir,
                                const os::Environment& env = os::process_environment(),
                                Clock clock = {});

  // Writes one record per line of `message` (LF, CR LF and a lone CR end a
  // line; a final line end adds no empty record), all with one stamp, under
  // one lock. Writes nothing when the file is not open, was closed by an
  // earlier failed write, or the lock is broken. Safe from any thread.
  void log(LogLevel level, std::string_view source, std::string_view message) const;

  // The same as log() for each message in order (a clock read each), under
  // one hold of the lock: no other call's records come between them.
  void log_each(LogLevel level, std::string_view source,
                std::span<const std::string_view> messages) const;

  // The folder chosen at init.
  const std::filesystem::path& log_dir() const;

 private:
  struct Shared;
  explicit ClientLogger(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace norva::client
