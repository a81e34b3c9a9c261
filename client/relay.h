// Copies the local service's output into the client log and onto the
// client's standard error, one record and one line per event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_log.h"
#include "client/write_all.h"
#include "trellis/plugins/shell.h"

namespace norva::client {

// Receives standard-error text: one or more whole lines, each with its final
// LF, as the pieces that make them up, in order (a long line is never copied
// to join them).
using StderrSink = std::function<void(std::span<const std::string_view> pieces)>;

// The relay of one service's output, run by the threads that read it (no
// hand-over, no runtime worker): output lines at "info" ("sidecar.stdout")
// or "warn" ("sidecar.stderr") as UTF-8 with U+FFFD for invalid bytes and
// their line end kept, and "[norva] {}" on standard error; process errors at
// "error" as "process error: {}"; the termination at "info" as "exited: {}"
// with its rendering; the last two under the source "sidecar". Each event's
// record comes before its standard-error line. The lines of one read are
// handled together: their records, then their standard-error lines in one
// write; the two streams take turns whole reads at a time, so the log and
// standard error show the same order. Nothing is written before
// relay_sidecar_output() starts it.
class OutputRelay final : public trellis::SidecarOutput {
 public:
  OutputRelay(ClientLogger logger, StderrSink sink, std::function<void()> on_closed);
  void lines(bool is_stderr, std::span<const std::string_view> lines) override;
  void event(trellis::SidecarEvent event) override;
  void closed() override;
  void start();
  // The spawn failed: whatever still comes is dropped, unrecorded.
  void discard();

 private:
  void await_start();
  ClientLogger logger_;
  StderrSink sink_;
  std::function<void()> on_closed_;
  std::mutex start_mutex_;
  std::condition_variable started_cv_;
  std::atomic<bool> started_ = false;  // set under start_mutex_
  std::atomic<bool> discarded_ = false;
  std::mutex turn_;  // one read at a time; guards the scratch below
  std::vector<std::string_view> texts_, err_;
  std::string decoded_;
};

// The relay for one service, to hand to its spawn. `on_closed` runs once
// after the last event (tests and benchmarks wait for it).
std::shared_ptr<OutputRelay> make_output_relay(ClientLogger logger,
                                               StderrSink sink = write_to_stderr,
                                               std::function<void()> on_closed = {});

// Starts the relay: from now on the service's output is recorded.
void relay_sidecar_output(OutputRelay& relay);

}  // namespace norva::client
