// A stop whose steps the system refuses, as Windows refuses to terminate a
// process that is already on its way out, and that process ending by itself
// a little later.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <thread>

#include "trellis/plugins/sidecar_os.h"

namespace trellis::testing {

// What one step of a stop does in place of the system's.
enum class StopAnswer {
  Done,          // answers success and does nothing: the process goes on
  Refused,       // answers the refusal and does nothing
  RefusedEnding  // answers the refusal; the process ends a moment later
};

// While it lives, a stop's request to end and its forced end answer as given.
class RefusedStop {
 public:
  RefusedStop(StopAnswer ask, StopAnswer force) {
    ask_ = ask;
    force_ = force;
    sidecar_os::ask_to_end = &ask_step;
    sidecar_os::force_end = &force_step;
  }
  // Once the stop has returned, the process has ended and the thread that
  // ended it is about to.
  ~RefusedStop() {
    if (ending_.joinable()) ending_.join();
    sidecar_os::ask_to_end = &sidecar_os::request_end;
    sidecar_os::force_end = &sidecar_os::terminate;
  }
  RefusedStop(const RefusedStop&) = delete;
  RefusedStop& operator=(const RefusedStop&) = delete;

 private:
  static std::expected<void, std::string> answer(StopAnswer step, sidecar_os::Process& process) {
    if (step == StopAnswer::Done) return {};
    // The moment lets a stop that returns on the refusal show it; the stop
    // waits for the end however long it takes.
    if (step == StopAnswer::RefusedEnding) {
      ending_ = std::thread([&process] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)sidecar_os::terminate(process);
      });
    }
    return std::unexpected(std::string("Access is denied. (os error 5)"));
  }
  static std::expected<void, std::string> ask_step(sidecar_os::Process& process) {
    return answer(ask_, process);
  }
  static std::expected<void, std::string> force_step(sidecar_os::Process& process) {
    return answer(force_, process);
  }
  static inline StopAnswer ask_ = StopAnswer::Done;
  static inline StopAnswer force_ = StopAnswer::Done;
  static inline std::thread ending_;
};

}  // namespace trellis::testing
