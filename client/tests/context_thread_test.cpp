// The application context built on a thread of its own.
#include "client/context_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "client/context/app_context.h"

namespace norva::client {
namespace {

std::expected<trellis::Image, std::string> no_icon(std::span<const std::uint8_t>, int, int) {
  return std::unexpected("no icon here");
}

trellis::AppContext real_context() {
  return context::app_context_thread(context::make_asset_table(),
                                     context::embedded_icon_loader(no_icon));
}

// Takes about `bytes` of stack before it answers; the sum keeps the compiler
// from turning the recursion into a loop.
int use_stack(std::size_t bytes) {
  volatile char frame[64 * 1024];
  frame[0] = 1;
  if (bytes <= sizeof frame) return frame[0];
  return use_stack(bytes - sizeof frame) + frame[0];
}

TEST(ContextThread, AnswersTheBuildsContextOrItsFailure) {
  struct Case {
    const char* name;
    std::function<trellis::AppContext()> build;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"built", real_context, std::nullopt},
      {"std_exception", []() -> trellis::AppContext { throw std::logic_error("bad version"); },
       "bad version"},
      {"other_exception", []() -> trellis::AppContext { throw 42; }, "unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = build_context_on_thread(c.build);
    if (!c.failure) {
      ASSERT_TRUE(context.has_value()) << context.error().description;
      EXPECT_EQ(context->settings.identifier, "com.norva.desktop");
      continue;
    }
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().kind, ContextThreadError::Kind::BuildFailed);
    EXPECT_EQ(context.error().description, *c.failure);
  }
}

// The build must not depend on the starting thread's stack, which is far
// smaller on Windows: a stack too small ends the whole test program.
TEST(ContextThread, TheBuildHasEightMebibytesOfStack) {
  auto context = build_context_on_thread([] {
    EXPECT_GT(use_stack(kContextThreadStack * 3 / 4), 0);
    return real_context();
  });
  EXPECT_TRUE(context.has_value());
}

}  // namespace
}  // namespace norva::client
