// A stop whose steps the system refuses: as Windows refuses to terminate a
// process that is already on its way out (which then ends by itself a
// little later, or not within the refusal's time), and as any system refuses
// to end a process that is not ours to end.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <thread>

#include "trellis/plugins/sidecar_os.h"

namespace trellis::testing {

// What one step of a stop does in place of the system's.
enum class StopAnswer {
  Done,           // answers success and does nothing: the process goes on
  Refused,        // answers a refusal that leaves the process a second; it goes on
  RefusedEnding,  // the same; the process ends a moment later
  NotOurs         // answers that the process is not ours to end; it goes on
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
  // Once the stop has returned, the thread that ends the process, if any,
  // is about to.
  ~RefusedStop() {
    if (ending_.joinable()) ending_.join();
    sidecar_os::ask_to_end = &sidecar_os::request_end;
    sidecar_os::force_end = &sidecar_os::terminate;
  }
  RefusedStop(const RefusedStop&) = delete;
  RefusedStop& operator=(const RefusedStop&) = delete;

  static constexpr const char* kRefusedText = "Access is denied. (os error 5)";
  static constexpr const char* kNotOursText = "Operation not permitted (os error 1)";

 private:
  static sidecar_os::StopResult answer(StopAnswer step, sidecar_os::Process& process) {
    using std::chrono::milliseconds;
    switch (step) {
      case StopAnswer::Done:
        return {};
      case StopAnswer::Refused:
        return std::unexpected(sidecar_os::Refusal{kRefusedText, milliseconds(1000)});
      case StopAnswer::RefusedEnding:
        // The moment lets a stop that returns on the refusal show it.
        ending_ = std::thread([&process] {
          std::this_thread::sleep_for(milliseconds(300));
          (void)sidecar_os::terminate(process);
        });
        return std::unexpected(sidecar_os::Refusal{kRefusedText, milliseconds(60000)});
      case StopAnswer::NotOurs:
        return std::unexpected(sidecar_os::Refusal{kNotOursText, milliseconds(0)});
    }
    return {};
  }
  static sidecar_os::StopResult ask_step(sidecar_os::Process& process) {
    return answer(ask_, process);
  }
  static sidecar_os::StopResult force_step(sidecar_os::Process& process) {
    return answer(force_, process);
  }
  static inline StopAnswer ask_ = StopAnswer::Done;
  static inline StopAnswer force_ = StopAnswer::Done;
  static inline std::thread ending_;
};

}  // namespace trellis::testing
