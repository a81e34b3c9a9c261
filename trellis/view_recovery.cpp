#include "trellis/view_recovery.h"

#include <fmt/format.h>

namespace trellis {

ViewRecovery::Step ViewRecovery::ended(Clock::time_point now) {
  if (given_up_ || waiting_) return {Step::Action::Ignore};
  while (!ends_.empty() && now - ends_.front() >= kSpan) ends_.pop_front();
  ends_.push_back(now);
  const auto in_a_row = static_cast<int>(ends_.size());
  if (in_a_row >= kEndsToGiveUp) {
    given_up_ = true;
    return {Step::Action::GiveUp};
  }
  waiting_ = true;
  // At once, then 1 s, then 2 s.
  const std::chrono::milliseconds pause =
      in_a_row == 1 ? std::chrono::milliseconds(0) : std::chrono::seconds(1 << (in_a_row - 2));
  return {Step::Action::Recover, pause};
}

std::string ViewRecovery::give_up_detail(std::string_view ended) {
  return fmt::format("{}, the {}th time within {} s; the page is not brought back any more", ended,
                     kEndsToGiveUp, kSpan.count());
}

}  // namespace trellis
