// The single-instance rule on Windows: the named mutex and pipe of
// single_instance.h, scoped to the user and the user's session.
#include <cstdio>
#include <cstdlib>

#include "trellis/plugins/instance_claim.h"
#include "trellis/win32/single_instance.h"

namespace trellis::instance_claim {

namespace {

constexpr auto kPatience = std::chrono::seconds(1);

}  // namespace

std::shared_ptr<void> claim(const std::string& identifier, OnSecondStart on_start) {
  // The system did not tell the user, or refused the mutex or pipe: carry
  // on as a lone instance.
  const auto names = win32::instance_names(identifier);
  if (!names) return nullptr;
  auto claimed = win32::claim_first(*names, [on_start](win32::SecondStart start) {
    on_start(std::move(start.args), std::move(start.cwd));
  });
  if (!claimed) return nullptr;
  if (claimed->first) return std::shared_ptr<win32::InstanceListener>(std::move(claimed->first));
  // The first instance has it (or is gone too soon to answer): this start is
  // over. Skip our exit handlers: other threads may be running.
  win32::hand_over(*names, win32::this_start(), kPatience);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace trellis::instance_claim
