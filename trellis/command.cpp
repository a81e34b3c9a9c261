/*
 * Carries one page command call from the bridge to its handler and routes its single answer back.
 * Copies share one Slot, so the first resolve() or reject() from any copy or thread reaches the
 * responder and later answers are dropped.
 */
#include "trellis/command.h"

#include <fmt/format.h>

#include <atomic>

#include "trellis/app.h"
#include "trellis/app_core.h"

namespace trellis {

struct CommandCall::Slot {
  Responder responder;
  std::atomic<bool> answered{false};
};

CommandCall::CommandCall(std::shared_ptr<void> app, std::string command, CommandArgs args,
                         std::string window_label, std::string webview_label, std::string page_url,
                         Responder responder)
    : app_(std::move(app)),
      command_(std::move(command)),
      args_(std::move(args)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      page_url_(std::move(page_url)),
      responder_(std::make_shared<Slot>()) {
  responder_->responder = std::move(responder);
}

// app_ is kept as a void pointer and cast back without a check, so the pointer given to the
// constructor must be an AppCore.
AppHandle CommandCall::app() const { return AppHandle(std::static_pointer_cast<AppCore>(app_)); }

std::expected<std::string, std::string> CommandCall::string_arg(const std::string& key) const {
  auto reject = [&](const std::string& reason) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
  };
  // Checks run in order: a bytes payload, then args that are not an object or lack the key (both
  // reported as missing), then a non-string value, e.g. 5 gives "invalid type: integer `5`,
  // expected a string".
  if (std::holds_alternative<Bytes>(args_))
    return reject(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command_, key));
  const auto& json = std::get<nlohmann::json>(args_);
  auto found = json.is_object() ? json.find(key) : json.end();
  if (!json.is_object() || found == json.end())
    return reject(fmt::format("command {} missing required key {}", command_, key));
  if (!found->is_string())
    return reject(fmt::format("invalid type: {}, expected a string", describe_unexpected(*found)));
  return found->get<std::string>();
}

void CommandCall::answer(bool ok, nlohmann::json value) {
  // exchange(true) returns the old flag, so only the first caller passes; the responder is moved
  // out, which releases what it captures after its one call.
  if (!responder_ || responder_->answered.exchange(true)) return;
  auto responder = std::move(responder_->responder);
  if (responder) responder(ok, std::move(value));
}

void CommandCall::resolve(nlohmann::json value) { answer(true, std::move(value)); }

void CommandCall::reject(nlohmann::json value) { answer(false, std::move(value)); }

}  // namespace trellis
