/*
 * Provides a "shell" plugin that makes a Shell state available to the app and answers its "open"
 * command. The page script it injects turns clicks on new-window links to web, mail or phone
 * addresses into that command. An "open" call goes through a scheme check, a URL parse and a
 * lookup of the registered Opener, and is rejected at the first step that fails. Shell also turns
 * sidecar names into commands through its resolver.
 */
#include <algorithm>
#include <cctype>

#include "trellis/app.h"
#include "trellis/plugins/opener.h"
#include "trellis/plugins/shell.h"
#include "trellis/url.h"

namespace trellis {

namespace {

// Links meant for a new window to addresses the user's handlers know go to
// "open"; the body listener runs before any window listener, so cancelling
// here keeps a second handler from opening the same link again.
constexpr const char* kPageScript = R"js((function () {
  function listen() {
    document.body.addEventListener("click", function (event) {
      const link = event.target instanceof Element ? event.target.closest("a") : null;
      if (!link || link.target !== "_blank") return;
      const address = link.href;
      if (!address || !/^(https?:\/\/|mailto:|tel:)/.test(address)) return;
      event.preventDefault();
      window.__TRELLIS__.invoke("plugin:shell|open", { path: address });
    });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", listen);
  else listen();
})();)js";

constexpr const char* kOpenableSchemes[] = {"http://", "https://", "mailto:", "tel:"};

class ShellPlugin : public Plugin {
 public:
  explicit ShellPlugin(Shell::Resolver resolver) : resolver_(std::move(resolver)) {}
  std::string name() const override { return "shell"; }
  std::expected<void, std::string> initialize(AppHandle& app) override {
    app.manage(Shell(std::move(resolver_)));
    return {};
  }
  std::string page_script() const override { return kPageScript; }
  bool handle_command(const std::string& command, CommandCall& call) override {
    // Returning false leaves any other command to other handlers.
    if (command != "open") return false;
    open(call);
    return true;
  }

 private:
  static void open(CommandCall& call) {
    auto path = call.string_arg("path");
    if (!path) return call.reject(path.error());
    if (!shell_may_open(*path)) {
      return call.reject("refused to open " + *path +
                         ": only http, https, mailto and tel addresses may be opened");
    }
    auto url = Url::parse(*path);
    if (!url) return call.reject("invalid url " + *path + ": " + url.error());
    const Opener* opener = call.app().try_state<Opener>();
    if (!opener) return call.reject("no URL opener is registered");
    auto opened = opener->open_url(*url);
    if (!opened) return call.reject(opened.error());
    // Resolves with null only after the Opener reported success.
    call.resolve(nullptr);
  }
  Shell::Resolver resolver_;
};

}  // namespace

Shell::Shell(Resolver resolver) : resolver_(std::move(resolver)) {
  // An empty resolver falls back to sidecar_path, which looks in the running executable's folder.
  if (!resolver_) resolver_ = sidecar_path;
}

std::expected<SidecarCommand, std::string> Shell::sidecar(const std::string& name) const {
  auto path = resolver_(name);
  if (!path) return std::unexpected(path.error());
  return SidecarCommand(*path);
}

bool shell_may_open(std::string_view address) {
  std::string lower(address.substr(0, 8));
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::ranges::any_of(kOpenableSchemes,
                             [&](std::string_view scheme) { return lower.starts_with(scheme); });
}

std::unique_ptr<Plugin> shell_plugin(Shell::Resolver resolver) {
  return std::make_unique<ShellPlugin>(std::move(resolver));
}

}  // namespace trellis
