// A plug-in: initialised in the build step, may add a page script to every
// page, and takes its own page commands ("plugin:NAME|CMD").
#pragma once

#include <expected>
#include <string>

#include "trellis/command.h"

namespace trellis {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once during Builder::build, in the order the plug-ins were added;
  // typically puts the plug-in's facility object into the application state.
  virtual std::expected<void, std::string> initialize(AppHandle& app) = 0;
  // Called during Builder::build before the backend starts the toolkit (so
  // also where no display can be opened), in the order the plug-ins were
  // added; the context is there, the async runtime is not. A plug-in that
  // decides this start is over (a second start) ends the process here.
  virtual std::expected<void, std::string> before_toolkit(AppHandle& app) {
    (void)app;
    return {};
  }
  // Script run in every page the webview loads (before the page's own).
  virtual std::string page_script() const { return {}; }
  // Takes a command by its bare name; false when the plug-in has no such command.
  virtual bool handle_command(const std::string& command, CommandCall& call) = 0;
};

}  // namespace trellis
