// A command call from a page, as the bridge hands it to a plug-in or to the
// application's command handler. The receiver answers exactly once.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace trellis {

class AppHandle;

// How serde would name a JSON value it did not expect, e.g. "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "string \"x\"",
// "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

using Bytes = std::vector<unsigned char>;
// A call carries a JSON arguments object or raw bytes.
using CommandArgs = std::variant<nlohmann::json, Bytes>;

class CommandCall {
 public:
  using Responder = std::function<void(bool ok, nlohmann::json value)>;
  CommandCall(std::shared_ptr<void> app, std::string command, CommandArgs args,
              std::string window_label, std::string webview_label, std::string page_url,
              Responder responder);

  const std::string& command() const { return command_; }  // bare command name
  const CommandArgs& args() const { return args_; }
  const std::string& window_label() const { return window_label_; }
  const std::string& webview_label() const { return webview_label_; }
  const std::string& page_url() const { return page_url_; }
  AppHandle app() const;

  // Reads argument `key` as a string. The error is the shell's rejection:
  // "invalid args `{key}` for command `{command}`: {reason}" with reason
  // "command {c} missing required key {k}",
  // "command {c} expected a value for key {k} but the IPC call used a bytes payload" or
  // "invalid type: {kind}, expected a string".
  std::expected<std::string, std::string> string_arg(const std::string& key) const;

  // Answers the page; copies of a call share one answer, so only the first
  // resolve() or reject() of any copy counts. Any thread.
  void resolve(nlohmann::json value);  // success
  void reject(nlohmann::json value);   // failure (an error text as a JSON string)

 private:
  std::shared_ptr<void> app_;
  std::string command_;
  CommandArgs args_;
  std::string window_label_, webview_label_, page_url_;
  struct Slot;  // the responder, shared by copies; only the first answer counts
  std::shared_ptr<Slot> responder_;
  void answer(bool ok, nlohmann::json value);
};

}  // namespace trellis
