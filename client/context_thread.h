// Builds the application context on a dedicated thread with an 8 MiB stack:
// the permission data is deep constant data, and its construction must not
// depend on how large the main thread's stack happens to be.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "trellis/context.h"

namespace norva::client {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextThreadError {
  enum class Kind { CannotStart, BuildFailed };
  Kind kind;
  std::string description;
};

// Runs `build` on a new thread of kContextThreadStack bytes and waits for it.
// CannotStart carries the system's description; BuildFailed the exception's.
std::expected<trellis::AppContext, ContextThreadError> build_context_on_thread(
    std::function<trellis::AppContext()> build);

}  // namespace norva::client
