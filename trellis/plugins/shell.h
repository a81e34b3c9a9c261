// The child-process plug-in ("shell"): runs external programs that ship beside
// the application executable (sidecar.h) and offers the page command "open"
// for http, https, mailto and tel addresses (handed to the URL opener in
// their parsed, written form), with a page script that sends such links
// meant for a new window to it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "trellis/plugin.h"
#include "trellis/plugins/sidecar.h"

namespace trellis {

// Application state added by the plug-in; looked up as app.state<Shell>().
class Shell {
 public:
  // Maps a sidecar name to the program to start; tests point names at other
  // programs. The default is sidecar_path().
  using Resolver =
      std::function<std::expected<std::filesystem::path, std::string>(const std::string& name)>;
  explicit Shell(Resolver resolver = {});
  std::expected<SidecarCommand, std::string> sidecar(const std::string& name) const;

 private:
  Resolver resolver_;
};

// Whether the page command "open" may open `address`: http, https, mailto
// and tel addresses only (scheme in any letter case).
bool shell_may_open(std::string_view address);

std::unique_ptr<Plugin> shell_plugin(Shell::Resolver resolver = {});

}  // namespace trellis
