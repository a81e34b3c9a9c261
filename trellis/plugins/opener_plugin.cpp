/*
 * Implements the opener plug-in. At initialize it reads the URL patterns of the allow-default-urls
 * permission from the opener's manifest, falling back to mailto, tel, http and https, and
 * registers an Opener as application state. The page command open_url parses its text argument
 * into a Url, matches the parsed written form against those patterns, and only then hands it to
 * the backend through the registered Opener. The optional page script sends qualifying link clicks
 * through that same command.
 */
#include "trellis/acl/glob.h"
#include "trellis/app.h"
#include "trellis/plugins/opener.h"

namespace trellis {

namespace {

// A click the page has not handled, inside a link meant for a new window (by
// its target, its document's base target, or Ctrl/Shift), goes to the
// default browser instead of a window of ours.
constexpr const char* kOpenLinksScript = R"js((function () {
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(function (node) {
      return node instanceof HTMLAnchorElement;
    });
    if (!link || !link.href) return;
    const base = document.querySelector("base[target]");
    const target = link.hasAttribute("target") ? link.target : base ? base.target : "";
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    const url = new URL(link.href);
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__TRELLIS__.invoke("plugin:opener|open_url", { url: url.href });
  });
})();)js";

constexpr const char* kDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// The URL patterns of the opener's `allow-default-urls` permission.
std::vector<std::string> default_url_scope(const AppContext& context) {
  std::vector<std::string> patterns;
  const auto& manifests = context.authority.manifests();
  auto manifest = manifests.find("opener");
  if (manifest != manifests.end()) {
    auto permission = manifest->second.permissions.find("allow-default-urls");
    // A permission with a scope list replaces the defaults even when none of its entries passes
    // the shape check below, in which case no URL is allowed.
    if (permission != manifest->second.permissions.end() && permission->second.scope_allow) {
      for (const auto& entry : *permission->second.scope_allow) {
        // Only object entries with a string "url" field give a pattern; any other entry is passed
        // over.
        if (entry.is_object() && entry.contains("url") && entry["url"].is_string())
          patterns.push_back(entry["url"].get<std::string>());
      }
      return patterns;
    }
  }
  return {std::begin(kDefaultUrls), std::end(kDefaultUrls)};
}

class OpenerPlugin : public Plugin {
 public:
  OpenerPlugin(bool open_links, Opener::Backend backend)
      : open_links_(open_links), backend_(std::move(backend)) {}
  std::string name() const override { return "opener"; }
  std::expected<void, std::string> initialize(AppHandle& app) override {
    // scope_ is set only here, so every command matches against the patterns found at initialize.
    scope_ = default_url_scope(app.context());
    app.manage(Opener(backend_));
    return {};
  }
  std::string page_script() const override { return open_links_ ? kOpenLinksScript : ""; }
  bool handle_command(const std::string& command, CommandCall& call) override {
    if (command != "open_url") return false;
    open(call);
    return true;
  }

 private:
  // The scope is matched against what would be opened, not against the text
  // the page sent.
  void open(CommandCall& call) const {
    auto text = call.string_arg("url");
    if (!text) return call.reject(text.error());
    auto url = Url::parse(*text);
    if (!url) return call.reject("invalid url " + *text + ": " + url.error());
    // The rejection message quotes the page's own text, while the match uses the parsed written
    // form.
    if (!url_in_scope(url->href(), scope_)) return call.reject("not allowed to open url " + *text);
    if (auto opened = call.app().state<Opener>().open_url(*url); !opened)
      return call.reject(opened.error());
    call.resolve(nullptr);
  }

  bool open_links_;
  Opener::Backend backend_;
  std::vector<std::string> scope_;
};

}  // namespace

Opener::Opener(Backend backend) : backend_(std::move(backend)) {}

std::expected<void, std::string> Opener::open_url(const Url& url) const {
  return backend_(url.href());
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    auto glob = Glob::compile(pattern);
    // A pattern that fails to compile is skipped instead of failing the whole check, and an empty
    // list allows nothing.
    if (glob && glob->matches(url)) return true;
  }
  return false;
}

std::unique_ptr<Plugin> opener_plugin(bool open_links, Opener::Backend backend) {
  return std::make_unique<OpenerPlugin>(open_links, std::move(backend));
}

}  // namespace trellis
