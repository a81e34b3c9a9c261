// Sidecar threads that fail to start, as std::thread fails when the system
// has no room for another thread; and an output that records what a sidecar
// reports.
#pragma once

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "trellis/plugins/sidecar.h"
#include "trellis/plugins/sidecar_os.h"

namespace trellis::testing {

// While it lives, the sidecar thread start number `failing` (from 0: the
// waiter, then the standard output's reader, then the standard error's)
// fails; the others start as usual.
class FailingThreadStart {
 public:
  explicit FailingThreadStart(int failing) {
    starts_left = failing;
    sidecar_os::start_thread = &start;
  }
  ~FailingThreadStart() { sidecar_os::start_thread = &sidecar_os::start_detached_thread; }
  FailingThreadStart(const FailingThreadStart&) = delete;
  FailingThreadStart& operator=(const FailingThreadStart&) = delete;

  // The start's error: the C library's EAGAIN, which is the system's own
  // code on POSIX only.
  static std::string error_text() {
#ifdef _WIN32
    return "Resource temporarily unavailable";
#else
    return "Resource temporarily unavailable (os error 11)";
#endif
  }

 private:
  static void start(std::function<void()> body) {
    if (starts_left-- == 0) throw std::system_error(EAGAIN, std::generic_category());
    sidecar_os::start_detached_thread(std::move(body));
  }
  static inline int starts_left = 0;
};

// Keeps the final event of a sidecar's output.
class RecordingOutput final : public SidecarOutput {
 public:
  void lines(bool, std::span<const std::string_view>) override {}
  void event(SidecarEvent event) override {
    std::lock_guard lock(mutex_);
    if (auto* end = std::get_if<SidecarEvent::Terminated>(&event.value)) ended_ = *end;
  }
  void closed() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }
  // How the sidecar ended, once the output has closed.
  std::optional<SidecarEvent::Terminated> await_end() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_; });
    return ended_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::optional<SidecarEvent::Terminated> ended_;
};

}  // namespace trellis::testing
