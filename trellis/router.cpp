// One page call, from the bridge message to its receiver: invoke key, page
// classification, the gate under the authority's lock, then routing.
#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "trellis/acl/gate.h"
#include "trellis/app_core.h"
#include "trellis/bridge.h"

namespace trellis {
namespace {

// These strings are not literals at the call sites, so they go through fmt::runtime.
constexpr const char* kNotFound = "Command {} not found";
constexpr const char* kNotAllowed = "Command {} not allowed by ACL";

// Answers reach the page on the main thread, whichever thread answers.
CommandCall::Responder make_responder(std::shared_ptr<Backend> backend, PageReply reply) {
  // The responder keeps the backend alive through its own shared pointer for as long as any copy
  // exists.
  return [backend, reply](bool ok, nlohmann::json value) {
    if (backend->on_main_thread()) {
      reply(ok, value);
      return;
    }
    backend->post([reply, ok, value = std::move(value)] { reply(ok, value); });
  };
}

}  // namespace

void AppCore::page_message(const std::string& label, const std::string& page_url,
                           const std::string& message, PageReply reply) {
  // A message that does not decode with invoke_key is logged, and reply is never called.
  auto decoded = decode_page_message(message, invoke_key);
  if (!decoded) {
    std::fprintf(stderr, "trellis: dropped a page message from window %s: %s\n", label.c_str(),
                 decoded.error().c_str());
    return;
  }
  const std::string& key = decoded->command;
  auto responder = make_responder(backend, std::move(reply));
  const auto caller = classify_page_url(page_url, local_rules);
  // A page URL that classify_page_url rejects gets the same "not allowed" refusal as a gate
  // refusal.
  GateDecision decision = GateRefused{fmt::format(fmt::runtime(kNotAllowed), key)};
  if (caller) {
    // The gate reads the authority under authority_mutex, so it cannot change during the decision.
    std::lock_guard lock(authority_mutex);
    decision = gate_command(key, label, label, *caller, context->authority);
  }
  if (const auto* refused = std::get_if<GateRefused>(&decision)) {
    responder(false, refused->message);
    return;
  }
  const auto* plugin = std::get_if<GatePlugin>(&decision);
  // A plugin decision may name a different command; otherwise the page's key is used.
  CommandCall call(shared_from_this(), plugin ? plugin->command : key, std::move(decoded->args),
                   label, label, page_url, std::move(responder));
  try {
    if (plugin)
      route_to_plugin(plugin->plugin, std::move(call));
    else
      route_to_app(std::move(call));
  } catch (const std::exception& error) {
    // Any exception escaping a route ends the process through fatal() with status 101.
    fatal(fmt::format("command {} failed: {}", key, error.what()));
  }
}

void AppCore::route_to_plugin(const std::string& name, CommandCall call) {
  // This copy stays usable after call is moved away below, so a declined command can still be
  // rejected.
  CommandCall answer = call;  // shares the responder
  const std::string command = call.command();
  for (auto& plugin : plugins) {
    // Only the first plugin with this name is tried. If it declines, the loop stops and the
    // command is rejected as not found.
    if (plugin->name() != name) continue;
    if (plugin->handle_command(command, call)) return;
    break;
  }
  answer.reject(fmt::format(fmt::runtime(kNotFound), command));
}

void AppCore::route_to_app(CommandCall call) {
  CommandCall answer = call;
  const std::string name = call.command();
  // With no command handler, or one that returns false, the page gets "Command X not found".
  if (command_handler && command_handler(std::move(call))) return;
  answer.reject(fmt::format(fmt::runtime(kNotFound), name));
}

}  // namespace trellis
