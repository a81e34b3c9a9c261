// The child-process plug-in ("shell"): runs external programs that ship beside
// the application executable ("sidecars"), hands their output over as a
// stream of events and stops them through a handle. It also offers the page
// command "open" for http, https, mailto and tel addresses.
#pragma once

#include "trellis/plugin.h"
#include "trellis/process.h"
#include "trellis/runtime/channel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace trellis {

// One item of a sidecar's output stream. Lines are raw bytes, cut after LF,
// CR LF or a lone CR with the line end kept (only the last piece before the
// stream ends may lack one).
struct SidecarEvent {
  struct Stdout { std::string line; };
  struct Stderr { std::string line; };
  struct Error { std::string text; };
  struct Terminated { std::optional<int> code; std::optional<int> signal; };
  std::variant<Stdout, Stderr, Error, Terminated> value;
};

// Diagnostic rendering of a termination record, e.g.
// "TerminatedPayload { code: Some(3), signal: None }".
std::string render_termination(const SidecarEvent::Terminated& t);

// Handle of a running sidecar. kill() ends the sidecar's process alone
// (SIGTERM, then SIGKILL after a short grace) and returns once it has ended.
// Dropping the handle does not stop the process.
class SidecarChild {
 public:
  explicit SidecarChild(int pid);
  int pid() const { return pid_; }
  std::expected<void, std::string> kill();

 private:
  int pid_;
};

using SidecarReceiver = Receiver<SidecarEvent>;

class SidecarCommand {
 public:
  explicit SidecarCommand(std::filesystem::path program);
  const std::filesystem::path& program() const { return program_; }
  SidecarCommand& env(std::string key, std::string value);
  // Starts the program with no arguments, stdin/stdout/stderr as pipes, in
  // the current folder. Error: the operating system's text.
  std::expected<std::pair<SidecarReceiver, SidecarChild>, std::string> spawn();

 private:
  std::filesystem::path program_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// Application state added by the plug-in; looked up as app.state<Shell>().
class Shell {
 public:
  // Resolves a sidecar name: the name plus the platform's executable suffix in
  // the folder of the running executable. Errors: the system's text when the
  // executable's path cannot be found, "current executable path has no
  // parent" when it has no folder.
  using Resolver = std::function<std::expected<std::filesystem::path, std::string>(
      const std::string& name)>;
  explicit Shell(Resolver resolver = {});
  std::expected<SidecarCommand, std::string> sidecar(const std::string& name) const;

 private:
  Resolver resolver_;
};

std::unique_ptr<Plugin> shell_plugin(Shell::Resolver resolver = {});

}  // namespace trellis
