/*
 * Relays a service's output into the client log and onto standard error. start() or discard()
 * opens a gate at which lines() and event() wait on the reader threads. After discard() they
 * return without writing. Each call then holds turn_, so one read's records and its single
 * standard-error write never interleave with another read's, and the scratch buffers are reused
 * under that lock. describe() turns each non-line event into a level, a source and a text.
 */
#include "client/relay.h"

#include <string>
#include <variant>

#include "client/utf8_lossy.h"

namespace norva::client {
namespace {

constexpr std::string_view kPrefix = "[norva] ";

struct Relayed {
  LogLevel level;
  std::string_view source;
  std::string text;  // the record's message; on standard error after "[norva] "
};

Relayed describe(const trellis::SidecarEvent& event) {
  using E = trellis::SidecarEvent;
  return std::visit(
      [](const auto& e) -> Relayed {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Stdout>) {
          return {LogLevel::Info, "sidecar.stdout", decode_utf8_lossy(e.line)};
        } else if constexpr (std::is_same_v<T, E::Stderr>) {
          return {LogLevel::Warn, "sidecar.stderr", decode_utf8_lossy(e.line)};
        } else if constexpr (std::is_same_v<T, E::Error>) {
          return {LogLevel::Error, "sidecar", "process error: " + e.text};
        } else {
          return {LogLevel::Info, "sidecar", "exited: " + trellis::render_termination(e)};
        }
      },
      event.value);
}

}  // namespace

OutputRelay::OutputRelay(ClientLogger logger, StderrSink sink, std::function<void()> on_closed)
    : logger_(std::move(logger)), sink_(std::move(sink)), on_closed_(std::move(on_closed)) {}

void OutputRelay::start() {
  {
    std::lock_guard lock(start_mutex_);
    started_ = true;
  }
  started_cv_.notify_all();
}

void OutputRelay::discard() {
  discarded_ = true;
  start();
}

void OutputRelay::await_start() {
  // Once started, the mutex is skipped. Otherwise the wait runs under start_mutex_, where start()
  // sets the flag, so its notify cannot be missed.
  if (started_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(start_mutex_);
  started_cv_.wait(lock, [this] { return started_.load(); });
}

void OutputRelay::lines(bool is_stderr, std::span<const std::string_view> lines) {
  await_start();
  // discard() sets this before start() wakes the waiters, so a woken call sees it and drops its
  // input.
  if (discarded_) return;
  std::lock_guard turn(turn_);
  // Valid lines (nearly all) are used where they lie; the others are decoded
  // into one buffer first, and their views taken once it stops growing.
  decoded_.clear();
  texts_.clear();
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::string_view line : lines) {
    if (is_valid_utf8(line)) {
      texts_.push_back(line);
      continue;
    }
    const std::size_t at = decoded_.size();
    decoded_ += decode_utf8_lossy(line);
    spans.emplace_back(texts_.size(), at);
    // Only the length is kept here, because later appends may move decoded_'s storage. The loop
    // below sets each pointer from the saved offset. For example, lines "ok", bad1, bad2 give
    // spans (1, 0) and (2, length of decoded bad1).
    texts_.emplace_back(static_cast<const char*>(nullptr), decoded_.size() - at);
  }
  for (auto [index, at] : spans) texts_[index] = {decoded_.data() + at, texts_[index].size()};
  logger_.log_each(is_stderr ? LogLevel::Warn : LogLevel::Info,
                   is_stderr ? "sidecar.stderr" : "sidecar.stdout", texts_);
  err_.clear();
  // Each text adds prefix, text and LF as three pieces, so the sink gets one span for the whole
  // read without copying any line.
  for (std::string_view text : texts_) err_.insert(err_.end(), {kPrefix, text, "\n"});
  sink_(err_);
}

void OutputRelay::event(trellis::SidecarEvent event) {
  await_start();
  if (discarded_) return;
  std::lock_guard turn(turn_);
  const Relayed relayed = describe(event);
  logger_.log(relayed.level, relayed.source, relayed.text);
  const std::string_view pieces[] = {kPrefix, relayed.text, "\n"};
  sink_(pieces);
}

void OutputRelay::closed() {
  if (on_closed_) on_closed_();
}

std::shared_ptr<OutputRelay> make_output_relay(ClientLogger logger, StderrSink sink,
                                               std::function<void()> on_closed) {
  return std::make_shared<OutputRelay>(std::move(logger), std::move(sink), std::move(on_closed));
}

void relay_sidecar_output(OutputRelay& relay) { relay.start(); }

}  // namespace norva::client
